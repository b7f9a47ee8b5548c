// The live view's rules apart from any browser: which requests its server accepts, and the
// order and form of the HALCON code it writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "Code.h"
#include "Security.h"

namespace kbacq::view {
namespace {

// The host rows and the origins below spell this port out as text, so a change here has to be made
// there too.
constexpr uint16_t kPort = 8765;

struct HostCase {
    const char* host;
    const char* listen;
    bool allowed;
    uint16_t port = kPort;
};

const HostCase kHostCases[] = {
    {"127.0.0.1:8765", "127.0.0.1", true},
    {"localhost:8765", "127.0.0.1", true},
    {"[::1]:8765", "127.0.0.1", true},
    {"127.0.0.1:8766", "127.0.0.1", false},         // another port
    {"127.0.0.1", "127.0.0.1", false},              // no port
    {"attacker.example:8765", "127.0.0.1", false},  // a name rebound to the loopback address
    {"127.0.0.1.attacker.example:8765", "127.0.0.1", false},
    {"localhost.:8765", "127.0.0.1", false},
    {"192.0.2.7:8765", "127.0.0.1", false},
    {"192.0.2.7:8765", "192.0.2.7", true},  // --listen names the address browsed to
    {"127.0.0.1:8765", "192.0.2.7", false},
    {"localhost:8765", "192.0.2.7", false},
    {"192.0.2.7:8765", "0.0.0.0", true},   // every address of the machine
    {"camera-pc:8765", "0.0.0.0", false},  // but names still not
    {":8765", "127.0.0.1", false},
    {"", "127.0.0.1", false},
    // On port 80 browsers send no port; one that is given must still be 80.
    {"127.0.0.1", "127.0.0.1", true, 80},
    {"localhost", "127.0.0.1", true, 80},
    {"[::1]", "127.0.0.1", true, 80},
    {"127.0.0.1:80", "127.0.0.1", true, 80},
    {"127.0.0.1:8080", "127.0.0.1", false, 80},
    {"[::1]:81", "127.0.0.1", false, 80},
    {"attacker.example", "127.0.0.1", false, 80},
    {"localhost:", "127.0.0.1", false, 80},
    {"", "127.0.0.1", false, 80},
};

TEST(ViewRules, HostMustNameThisServer) {
    for (const HostCase& c : kHostCases)
        EXPECT_EQ(HostAllowed(c.host, c.listen, c.port), c.allowed)
            << c.host << " listening on " << c.listen << " port " << c.port;
}

TEST(ViewRules, OriginMustBeThisServersPage) {
    EXPECT_TRUE(OriginAllowed("http://127.0.0.1:8765", "127.0.0.1", kPort));
    EXPECT_TRUE(OriginAllowed("http://localhost:8765", "127.0.0.1", kPort));
    EXPECT_FALSE(OriginAllowed("https://127.0.0.1:8765", "127.0.0.1", kPort));
    EXPECT_FALSE(OriginAllowed("http://attacker.example", "127.0.0.1", kPort));
    EXPECT_FALSE(OriginAllowed("null", "127.0.0.1", kPort));
    EXPECT_FALSE(OriginAllowed("http://127.0.0.1:8765/", "127.0.0.1", kPort));
    EXPECT_FALSE(OriginAllowed("http://127.0.0.1", "127.0.0.1", kPort));
    // A page served on port 80 has an Origin without a port.
    EXPECT_TRUE(OriginAllowed("http://127.0.0.1", "127.0.0.1", 80));
    EXPECT_TRUE(OriginAllowed("http://localhost", "127.0.0.1", 80));
    EXPECT_FALSE(OriginAllowed("http://127.0.0.1:8765", "127.0.0.1", 80));
    EXPECT_FALSE(OriginAllowed("http://attacker.example", "127.0.0.1", 80));
}

struct TokenCase {
    const char* target;
    bool matches;
};

TEST(ViewRules, TokenMustMatchWhole) {
    const std::string token = "0123456789abcdef0123456789abcdef";
    const TokenCase cases[] = {
        {"/?token=0123456789abcdef0123456789abcdef", true},
        {"/ws?x=1&token=0123456789abcdef0123456789abcdef", true},
        {"/?token=0123456789abcdef0123456789abcdef&x=1", true},
        {"/", false},
        {"/?token=", false},
        {"/?token=0123456789abcdef0123456789abcde", false},    // one short
        {"/?token=0123456789abcdef0123456789abcdef0", false},  // one long
        {"/?token=0123456789abcdef0123456789abcdeF", false},
        {"/?xtoken=0123456789abcdef0123456789abcdef", false},
        {"/token=0123456789abcdef0123456789abcdef", false},  // in the path, not the query
    };
    for (const TokenCase& c : cases)
        EXPECT_EQ(TokenMatches(c.target, token), c.matches) << c.target;
    // The empty value in the query equals the empty token, so a bare comparison would let this
    // request through.
    EXPECT_FALSE(TokenMatches("/?token=", "")) << "no token makes nothing match";
}

struct QueryNumberCase {
    const char* target;
    std::optional<uint64_t> value;
};

TEST(ViewRules, QueryNumbersAreDecimalDigitsGivenOnce) {
    const QueryNumberCase cases[] = {
        {"/frame?token=t&page=7", 7},
        {"/frame?page=0&token=t", 0},
        {"/frame?page=18446744073709551615", UINT64_MAX},
        {"/frame?page=18446744073709551616", std::nullopt},  // past 64 bits
        {"/frame?token=t", std::nullopt},
        {"/frame?page=", std::nullopt},
        {"/frame?page=-1", std::nullopt},
        {"/frame?page=+1", std::nullopt},
        {"/frame?page=1x", std::nullopt},
        {"/frame?page=0x10", std::nullopt},
        {"/frame?page=1&page=1", std::nullopt},  // twice, even alike
        {"/frame?xpage=1", std::nullopt},
        {"/frame?pages=1", std::nullopt},
        {"/frame/page=1", std::nullopt},  // in the path, not the query
    };
    for (const QueryNumberCase& c : cases)
        EXPECT_EQ(QueryNumber(c.target, "page"), c.value) << c.target;
}

TEST(ViewRules, TokensAreRandomHex) {
    const std::string a = RandomToken(), b = RandomToken();
    EXPECT_EQ(a.size(), 32u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos) << a;
    // 32 hex digits hold 128 bits, so two random tokens practically never coincide and this check
    // does not fail by chance.
    EXPECT_NE(a, b);
}

TEST(ViewRules, HexKeepsEveryByteToTwoDigits) {
    // The first two bytes need a leading zero; without padding the text would be 0fa5ff, two
    // digits short.
    const unsigned char bytes[] = {0x00, 0x0f, 0xa5, 0xff};
    EXPECT_EQ(HexText(bytes, sizeof bytes), "000fa5ff");
    EXPECT_EQ(HexText(bytes, 0), "");
}

Value Integer(int32_t n) {
    Value v;
    v.type = LONG_PAR;
    v.integer = n;
    return v;
}

Value Word(const char* text) {
    Value v;
    v.type = STRING_PAR;
    v.text = text;
    return v;
}

TEST(ViewRules, SettingsComeInAnOrderThatApplies) {
    const std::vector<std::string> names = {"shutter", "exposure_mode", "rotate", "resolution",
                                            "offsetX", "width",         "height", "trigger_mode",
                                            "gain",    "color_space"};
    // As a user might have made them: the offset first, the trigger mode early.
    const std::vector<CodeSetting> made = {
        {"offsetX", Integer(100)},    {"trigger_mode", Integer(1)},  {"shutter", Integer(2000)},
        {"width", Integer(640)},      {"rotate", Word("90")},        {"exposure_mode", Integer(0)},
        {"resolution", Integer(255)}, {"color_space", Word("BGR24")}};
    std::vector<std::string> order;
    for (const CodeSetting& s : OrderSettings(made, names)) order.push_back(s.name);
    // The order load applies a file in.
    const std::vector<std::string> expected = {"color_space", "resolution",  "width",
                                               "offsetX",     "rotate",      "exposure_mode",
                                               "shutter",     "trigger_mode"};
    EXPECT_EQ(order, expected);
}

// The code pane sends what load sends for the same session: a binned size as the sensor window
// it bins (reading answers half of it), no region under a preset, which gives it.
struct CodeRegionCase {
    const char* label;
    std::vector<CodeSetting> session;  // as read back, in applying order
    std::vector<std::string> lines;    // the set_framegrabber_param lines
    bool automaticExposure = false;
};

TEST(ViewRules, CodeSendsTheRegionAsLoadDoes) {
    const CodeRegionCase cases[] = {
        {"binned with offsets",
         {{"resolution", Integer(255)},
          {"resolution_mod", Word("BINSUM2X")},
          {"width", Integer(320)},
          {"height", Integer(240)},
          {"offsetX", Integer(16)},
          {"offsetY", Integer(8)}},
         {"'resolution', 255", "'resolution_mod', 'BINSUM2X'", "'width', 640", "'height', 480",
          "'offsetX', 16", "'offsetY', 8"}},
        {"preset",
         {{"resolution", Integer(1)}, {"width", Integer(640)}, {"offsetX", Integer(4)}},
         {"'resolution', 1"}},
        {"channel gain", {{"red_gain", Value{DOUBLE_PAR, 0, 1.14, ""}}}, {"'red_gain', 1.145"}},
        // The exposure that automatic exposure chose is no setting; a switch to it is.
        {"automatic exposure",
         {{"exposure_mode", Integer(1)}, {"shutter", Integer(9566)}, {"gamma", Integer(120)}},
         {"'exposure_mode', 1", "'gamma', 120"},
         true},
        {"manual exposure",
         {{"exposure_mode", Integer(0)}, {"shutter", Integer(2500)}},
         {"'exposure_mode', 0", "'shutter', 2500"}},
    };
    for (const CodeRegionCase& c : cases) {
        CodeSession session;
        session.iface = "Korbelanti";
        session.device = "default";
        session.colorSpace = "Gray";
        session.settings = c.session;
        session.automaticExposure = c.automaticExposure;
        std::vector<std::string> lines;
        const std::string code = HdevelopCode(session);
        const std::string start = "set_framegrabber_param (AcqHandle, ";
        for (size_t at = code.find(start); at != std::string::npos; at = code.find(start, at + 1)) {
            const size_t from = at + start.size();
            lines.push_back(code.substr(from, code.find(")\n", from) - from));
        }
        EXPECT_EQ(lines, c.lines) << c.label << "\n" << code;
    }
}

TEST(ViewRules, CodeQuotesWhatComesFromTheCamera) {
    CodeSession session;
    session.iface = "Korbelanti";
    session.device = "it's\\odd\nname";
    session.colorSpace = "Gray";
    session.bits = 16;
    session.settings = {{"rotate", Word("180")}, {"gain", Value{DOUBLE_PAR, 0, 2.0, ""}}};
    const std::string hdev = HdevelopCode(session);
    EXPECT_EQ(
        hdev,
        "open_framegrabber ('Korbelanti', -1, -1, -1, -1, -1, -1, 'default', 8, 'Gray', -1, 'default', "
        "'default', 'it\\'s\\\\odd\\nname', -1, -1, AcqHandle)\n"
        "set_framegrabber_param (AcqHandle, 'bits_per_channel', 16)\n"
        "set_framegrabber_param (AcqHandle, 'rotate', '180')\n"
        // Sent so that the camera's truncation by its step gives back 2.0.
        "set_framegrabber_param (AcqHandle, 'gain', 2.000002)\n"
        "grab_image (Image, AcqHandle)\n");
    const std::string cpp = CppCode(session);
    EXPECT_NE(
        cpp.find(
            "HFramegrabber acq(\"Korbelanti\", -1, -1, -1, -1, -1, -1, \"default\", 8, \"Gray\", -1, "
            "\"default\", \"default\", \"it's\\\\odd\\nname\", -1, -1);"),
        std::string::npos)
        << cpp;
    EXPECT_NE(cpp.find("  acq.SetFramegrabberParam(\"bits_per_channel\", 16);\n"
                       "  acq.SetFramegrabberParam(\"rotate\", \"180\");\n"
                       "  acq.SetFramegrabberParam(\"gain\", 2.000002);\n"
                       "  HImage image = acq.GrabImage();\n"),
              std::string::npos)
        << cpp;
}

// A C++ literal must mean the camera's text whatever follows a control character: a hex escape
// would take in a following hex digit, an octal one ends after three digits.
struct CppTextCase {
    const char* text;
    const char* literal;
};

TEST(ViewRules, CppLiteralsKeepEachCharacter) {
    const CppTextCase cases[] = {
        {"\001a", R"("\001a")"},  // the texts are written the same way, for the same reason
        {"\037F0", R"("\037F0")"},
        {"\1777", R"("\1777")"},
        {"\001", R"("\001")"},
        {"a\tb\nc", R"("a\tb\nc")"},
        {"say \"x\" \\", R"("say \"x\" \\")"},
    };
    for (const CppTextCase& c : cases) {
        CodeSession session;
        session.iface = "Korbelanti";
        session.device = "KB-U3-130C";
        session.colorSpace = "Gray";
        session.settings = {{"rotate", Word(c.text)}};
        const std::string line =
            std::string("  acq.SetFramegrabberParam(\"rotate\", ") + c.literal + ");\n";
        const std::string code = CppCode(session);
        EXPECT_NE(code.find(line), std::string::npos) << c.literal << " in\n" << code;
    }
}

}  // namespace
}  // namespace kbacq::view
