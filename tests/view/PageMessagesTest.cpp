// The page's messages read into commands or refusals, as the server's sessions act on them,
// without a socket.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Messages.h"
#include "Protocol.h"
#include "core/SettingsFile.h"

namespace kbacq::view {
namespace {

using Kind = PageRequest::Kind;

// Fills in just these four fields; whatever else ParamInfo holds keeps its default, so an
// expectation in these tests can rest only on name, type, readable and writable.
ParamInfo Param(const char* name, int32_t type, bool readable, bool writable) {
    ParamInfo param;
    param.name = name;
    param.type = type;
    param.readable = readable;
    param.writable = writable;
    return param;
}

// The interface that the messages are read against. It mixes types and access on purpose:
// frames_grabbed can be read but not written, software_trig written but not read, which is what
// tells an action from a setting such as gain. The four region parameters are all writable. Keep
// offsetY last: ARegionNeedsTheInterfacesRegionParameters reaches it through back().
const std::vector<ParamInfo> kParams = {
    Param("gain", DOUBLE_PAR, true, true),          Param("width", LONG_PAR, true, true),
    Param("exposure_mode", STRING_PAR, true, true), Param("frames_grabbed", LONG_PAR, true, false),
    Param("software_trig", LONG_PAR, false, true),  Param("resolution", LONG_PAR, true, true),
    Param("height", LONG_PAR, true, true),          Param("offsetX", LONG_PAR, true, true),
    Param("offsetY", LONG_PAR, true, true),
};

// One message and what reading it must give. The defaults let a refused row end after its refusal
// and a command without a value end after its name. A command row has to write "" for the refusal
// to get to the later columns.
struct MessageCase {
    const char* message;
    Kind kind;
    // Null where the text could not be taken as a message at all, even if it holds an id, as
    // {"id": 3} does. Only command rows convert it to an integer, so null does not reach that
    // conversion.
    Json id;
    const char* refusal = "";              // when refused
    CommandType type = CommandType::kSet;  // when a command
    const char* name = "";
    int32_t valueType = 0;   // 0: no value
    const char* value = "";  // as FormatValue writes it
};

const MessageCase kCases[] = {
    // Not a message of the view: no id to answer to.
    {"not json", Kind::kRefused, nullptr, "not a message of the view"},
    {"[1, 2]", Kind::kRefused, nullptr, "not a message of the view"},
    {R"({"id": 3})", Kind::kRefused, nullptr, "not a message of the view"},
    {R"({"kind": 5, "id": 3})", Kind::kRefused, nullptr, "not a message of the view"},
    {R"({"kind": "dance", "id": 11})", Kind::kRefused, 11, "unknown kind \"dance\""},
    {R"({"kind": "next"})", Kind::kNext, 0},
    // An id that is no integer is answered as 0.
    {R"({"kind": "save", "id": "seven"})", Kind::kCommand, 0, "", CommandType::kSave, ""},
    {R"({"kind": "save", "id": 2.5})", Kind::kCommand, 0, "", CommandType::kSave, ""},
    {R"({"kind": "trigger", "id": 5})", Kind::kCommand, 5, "", CommandType::kTrigger,
     "software_trig"},
    {R"({"kind": "snapshot", "id": 4})", Kind::kRefused, 4, "no frame number"},
    {R"({"kind": "snapshot", "id": 4, "frame": -1})", Kind::kRefused, 4, "no frame number"},
    {R"({"kind": "snapshot", "id": 4, "frame": "12"})", Kind::kRefused, 4, "no frame number"},
    {R"({"kind": "load", "id": 6})", Kind::kRefused, 6, "no settings file"},
    {R"({"kind": "load", "id": 6, "text": 1})", Kind::kRefused, 6, "no settings file"},
    {R"({"kind": "load", "id": 6, "text": "{}"})", Kind::kCommand, 6, "", CommandType::kLoad, ""},
    // A value is typed by the parameter's metadata, as `kbacq set` types it.
    {R"({"kind": "set", "id": 7, "name": "gain", "value": 2.5})", Kind::kCommand, 7, "",
     CommandType::kSet, "gain", DOUBLE_PAR, "2.5"},
    {R"({"kind": "set", "id": 7, "name": "gain", "value": 3})", Kind::kCommand, 7, "",
     CommandType::kSet, "gain", DOUBLE_PAR, "3.0"},
    {R"({"kind": "set", "id": 7, "name": "width", "value": "640"})", Kind::kCommand, 7, "",
     CommandType::kSet, "width", LONG_PAR, "640"},
    {R"({"kind": "set", "id": 7, "name": "width", "value": 640.0})", Kind::kCommand, 7, "",
     CommandType::kSet, "width", LONG_PAR, "640"},
    {R"({"kind": "set", "id": 7, "name": "exposure_mode", "value": "auto"})", Kind::kCommand, 7, "",
     CommandType::kSet, "exposure_mode", STRING_PAR, "auto"},
    {R"({"kind": "set", "id": 7, "name": "gain"})", Kind::kRefused, 7,
     "the value of gain is neither a number nor a text"},
    {R"({"kind": "set", "id": 7, "name": "gain", "value": true})", Kind::kRefused, 7,
     "the value of gain is neither a number nor a text"},
    {R"({"kind": "set", "id": 7, "name": "gain", "value": [1]})", Kind::kRefused, 7,
     "the value of gain is neither a number nor a text"},
    {R"({"kind": "set", "id": 7, "value": 1})", Kind::kRefused, 7, "no parameter name"},
    {R"({"kind": "set", "id": 7, "name": 1, "value": 1})", Kind::kRefused, 7, "no parameter name"},
    {R"({"kind": "set", "id": 8, "name": "Gain", "value": 1})", Kind::kRefused, 8,
     "\"Gain\" is not a parameter of the interface"},
    {R"({"kind": "set", "id": 9, "name": "frames_grabbed", "value": 1})", Kind::kRefused, 9,
     "frames_grabbed is read-only"},
    {R"({"kind": "action", "id": 10, "name": "software_trig"})", Kind::kCommand, 10, "",
     CommandType::kAction, "software_trig"},
    {R"({"kind": "action", "id": 10, "name": "gain"})", Kind::kRefused, 10, "gain is no action"},
    {R"({"kind": "action", "id": 10, "name": "frames_grabbed"})", Kind::kRefused, 10,
     "frames_grabbed is read-only"},
    {R"({"kind": "action", "id": 10})", Kind::kRefused, 10, "no parameter name"},
    // A recording is started or stopped; where it goes is kbacq view's own choice.
    {R"({"kind": "record", "id": 13, "action": "start"})", Kind::kCommand, 13, "",
     CommandType::kRecordStart, "record"},
    {R"({"kind": "record", "id": 13, "action": "stop"})", Kind::kCommand, 13, "",
     CommandType::kRecordStop, "record"},
    {R"({"kind": "record", "id": 13})", Kind::kRefused, 13,
     "a record message's action is \"start\" or \"stop\""},
    {R"({"kind": "record", "id": 13, "action": "Start"})", Kind::kRefused, 13,
     "a record message's action is \"start\" or \"stop\""},
    {R"({"kind": "record", "id": 13, "action": 1})", Kind::kRefused, 13,
     "a record message's action is \"start\" or \"stop\""},
    {R"({"kind": "record", "id": 13, "action": "start", "folder": "/etc"})", Kind::kRefused, 13,
     "a record message has no \"folder\""},
    {R"({"kind": "record", "id": 13, "action": "start", "name": "../x"})", Kind::kRefused, 13,
     "a record message has no \"name\""},
};

// Runs every row through ReadPageMessage with the same parameters. Kind, id and refusal are
// compared for each row, the command's fields only where a command is expected.
TEST(PageMessages, EachBecomesACommandOrARefusal) {
    for (const MessageCase& c : kCases) {
        SCOPED_TRACE(c.message);
        const PageRequest request = ReadPageMessage(c.message, kParams);
        EXPECT_EQ(request.kind, c.kind);
        EXPECT_EQ(request.id, c.id);
        // A message that is accepted must leave the refusal empty, so a row's refusal text counts
        // only when its kind is kRefused.
        EXPECT_EQ(request.refusal, c.kind == Kind::kRefused ? c.refusal : "");
        if (c.kind != Kind::kCommand) continue;
        EXPECT_EQ(request.command.type, c.type);
        // The id stands both on the request and in its command, and the two must agree, also where
        // an unusable id such as "seven" was replaced by 0.
        EXPECT_EQ(request.command.id, c.id.get<int64_t>());
        EXPECT_EQ(request.command.name, c.name);
        EXPECT_EQ(request.command.value.type, c.valueType);
        // With type 0 there is no value to format. Otherwise the comparison is made on text, so
        // that one column serves integers, reals and strings.
        if (c.valueType != 0) {
            EXPECT_EQ(FormatValue(request.command.value), c.value);
        }
    }
}

TEST(PageMessages, SnapshotNamesItsFrame) {
    // 4294967296 is 2^32, one more than 32 bits can hold: a frame number narrowed on the way would
    // arrive as 0.
    const PageRequest request =
        ReadPageMessage(R"({"kind": "snapshot", "id": 4, "frame": 4294967296})", kParams);
    EXPECT_EQ(request.kind, Kind::kSnapshot);
    EXPECT_EQ(request.id, 4);
    EXPECT_EQ(request.frame, 4294967296u);
}

TEST(PageMessages, OnlyASettingsFileMayBeLong) {
    // The padding alone fills the bound, so the JSON around it takes the message over. Spaces
    // before the closing brace are valid JSON, which leaves the size as the only ground for
    // refusal.
    const std::string pad(kMaxPageMessageBytes, ' ');
    const PageRequest set = ReadPageMessage(
        R"({"kind": "set", "id": 3, "name": "gain", "value": 1)" + pad + "}", kParams);
    EXPECT_EQ(set.kind, Kind::kRefused);
    // Refused for its size, the message still gets its own id back, so the page can match the
    // answer to what it sent.
    EXPECT_EQ(set.id, 3);
    EXPECT_EQ(set.refusal, "a message larger than 4096 bytes");

    // Exactly the longest text allowed. The message around it is longer still, so the bound is on
    // the settings text and not on the whole message.
    const std::string file(kMaxSettingsBytes, 'x');
    const PageRequest load =
        ReadPageMessage(R"({"kind": "load", "id": 6, "text": ")" + file + "\"}", kParams);
    // A run of x is no settings file, yet the command is made: reading the message checks the
    // text's length, not its content.
    EXPECT_EQ(load.kind, Kind::kCommand);
    EXPECT_EQ(load.command.text.size(), kMaxSettingsBytes);

    // One byte more than the text just accepted, which puts the bound itself on the allowed side.
    const PageRequest tooLong =
        ReadPageMessage(R"({"kind": "load", "id": 6, "text": ")" + file + "x\"}", kParams);
    EXPECT_EQ(tooLong.kind, Kind::kRefused);
    EXPECT_EQ(tooLong.refusal, "larger than 1 MiB, no settings file");
}

TEST(PageMessages, AnUnknownNameIsQuotedInPart) {
    // Longer than both cuts below, 64 characters for a parameter's name and 32 for a kind, so each
    // refusal has to shorten it. The closing quote follows the cut directly, with no mark that
    // something was left out.
    const std::string name(100, 'n');
    const PageRequest request = ReadPageMessage(
        R"({"kind": "set", "id": 1, "name": ")" + name + R"(", "value": 1})", kParams);
    EXPECT_EQ(request.refusal,
              "\"" + name.substr(0, 64) + "\" is not a parameter of the interface");
    const PageRequest kind = ReadPageMessage(R"({"kind": ")" + name + "\"}", kParams);
    EXPECT_EQ(kind.refusal, "unknown kind \"" + name.substr(0, 32) + "\"");
}

// An empty refusal selects the accepting branch of the test; only then is region compared, so
// refused rows leave it at its default.
struct RegionCase {
    const char* message;
    const char* refusal;  // "" when it becomes a region command
    model::Region region = {};
};

// Each refused row spoils one field of an otherwise good region, and the refusal names that field
// and its range. Sizes start at 1, offsets at 0. The second accepted row has height and offsetY
// both at 16384, so their sum is not bounded here. The offset 4294967312 is 2^32 + 16 and would
// pass as 16 if cut to 32 bits. A missing field and a null one are refused alike.
const RegionCase kRegionCases[] = {
    {R"({"kind": "region", "id": 12, "width": 640, "height": 480, "offsetX": 16, "offsetY": 0})",
     "",
     {640, 480, 16, 0}},
    {R"({"kind": "region", "id": 12, "width": 1, "height": 16384, "offsetX": 16384,
         "offsetY": 16384})",
     "",
     {1, 16384, 16384, 16384}},
    // An integer written as a real is an integer in JSON's reading too.
    {R"({"kind": "region", "id": 12, "width": 640.5, "height": 480, "offsetX": 0, "offsetY": 0})",
     "the region's width is no integer from 1 to 16384"},
    {R"({"kind": "region", "id": 12, "width": "640", "height": 480, "offsetX": 0, "offsetY": 0})",
     "the region's width is no integer from 1 to 16384"},
    {R"({"kind": "region", "id": 12, "width": 0, "height": 480, "offsetX": 0, "offsetY": 0})",
     "the region's width is no integer from 1 to 16384"},
    {R"({"kind": "region", "id": 12, "width": 640, "height": 16385, "offsetX": 0, "offsetY": 0})",
     "the region's height is no integer from 1 to 16384"},
    {R"({"kind": "region", "id": 12, "width": 640, "height": 480, "offsetX": -1, "offsetY": 0})",
     "the region's offsetX is no integer from 0 to 16384"},
    {R"({"kind": "region", "id": 12, "width": 640, "height": 480, "offsetX": 0,
         "offsetY": 4294967312})",
     "the region's offsetY is no integer from 0 to 16384"},
    {R"({"kind": "region", "id": 12, "width": 640, "height": 480, "offsetX": 0})",
     "the region's offsetY is no integer from 0 to 16384"},
    {R"({"kind": "region", "id": 12, "width": 640, "height": 480, "offsetX": 0, "offsetY": null})",
     "the region's offsetY is no integer from 0 to 16384"},
    {R"({"kind": "region", "id": 12, "width": 640, "height": 480, "offsetX": 0, "offsetY": 0,
         "binning": 2})",
     "a region has no \"binning\""},
};

TEST(PageMessages, ARegionIsFourBoundedIntegers) {
    for (const RegionCase& c : kRegionCases) {
        SCOPED_TRACE(c.message);
        const PageRequest request = ReadPageMessage(c.message, kParams);
        // Checked before the branch, since refusals have to carry the id as well.
        EXPECT_EQ(request.id, 12);
        if (*c.refusal != '\0') {
            EXPECT_EQ(request.kind, Kind::kRefused);
            EXPECT_EQ(request.refusal, c.refusal);
            continue;
        }
        // The region's fields mean something only in a command, so a wrong kind ends the test here
        // instead of adding four misleading failures.
        ASSERT_EQ(request.kind, Kind::kCommand);
        EXPECT_EQ(request.command.type, CommandType::kRegion);
        EXPECT_EQ(request.command.id, 12);
        EXPECT_EQ(request.command.region.width, c.region.width);
        EXPECT_EQ(request.command.region.height, c.region.height);
        EXPECT_EQ(request.command.region.offsetX, c.region.offsetX);
        EXPECT_EQ(request.command.region.offsetY, c.region.offsetY);
    }
}

TEST(PageMessages, ARegionNeedsTheInterfacesRegionParameters) {
    // A copy, because kParams is const and shared by the other tests.
    std::vector<ParamInfo> params = kParams;
    params.back().writable = false;  // offsetY
    // All four numbers are within their ranges, so only the parameter made read-only above can
    // cause the refusal.
    const PageRequest request = ReadPageMessage(
        R"({"kind": "region", "id": 3, "width": 64, "height": 48, "offsetX": 0, "offsetY": 0})",
        params);
    EXPECT_EQ(request.kind, Kind::kRefused);
    // offsetY is still listed and readable; lacking write access is enough to refuse the whole
    // region, and the refusal names the parameter at fault.
    EXPECT_EQ(request.refusal, "the interface has no writable offsetY, so no region can be set");
}

}  // namespace
}  // namespace kbacq::view
