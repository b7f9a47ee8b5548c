// The code pane's lines, replayed through the stand-in's operators on the simulator, give the
// camera that the page's settings file gives when kbacq applies it: each read-write parameter
// and the grabbed image alike. The session is a real one: the page's commands run through the
// live view's camera thread, which writes the code and saves the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "CameraSession.h"
#include "Catalogue.h"
#include "Code.h"
#include "commands/Commands.h"
#include "core/Interface.h"
#include "fixtures/DefaultCameras.h"
#include "halcon/standin.h"
#include "interface/InterfaceFixture.h"
#include "kbcamsdk/kbcamsim.h"
#include "model/CameraModel.h"

namespace kbacq::view {
namespace {

// Takes each case through three runs on freshly loaded cameras: a CameraSession that yields two
// programs and a settings file, a replay of the parsed HDevelop program, and a load of the file.
// Both languages are parsed into the same Call list, so the C++ program is checked by comparison
// and only the HDevelop one is executed. Replay has to come before Load, because it fills the
// parameter list by which both cameras are read. The states of the two cameras are then compared
// value by value, and a last test feeds the parsers odd text without a camera.
constexpr std::chrono::seconds kReplyDeadline{30};

// ---- The code's lines, read back ------------------------------------------------------------

struct Argument {
    // Takes part in the comparison, so '1' in one language and 1 in the other are different
    // arguments. Replay also chooses by it between sending a string and parsing a number.
    bool text = false;  // a quoted literal, unescaped
    std::string word;   // the text, or a number or variable as written
    bool operator==(const Argument&) const = default;
};

// One call of the code, the same in both languages: the open's sixteen arguments, a setting's
// name and value, or the grab.
struct Call {
    std::string op;  // "open", "set", "grab"
    std::vector<Argument> arguments;
    bool operator==(const Call&) const = default;
};

// Used in failure messages. Text is shown in single quotes for both languages, and characters that
// were unescaped are not escaped again.
std::ostream& operator<<(std::ostream& out, const Call& call) {
    out << call.op << "(";
    for (size_t i = 0; i < call.arguments.size(); ++i)
        out << (i ? ", " : "") << (call.arguments[i].text ? "'" : "") << call.arguments[i].word
            << (call.arguments[i].text ? "'" : "");
    return out << ")";
}

// A literal after its opening quote, as Code.cpp escapes it: HDevelop's \xNN, C++'s \NNN.
bool Unescape(const std::string& line, size_t* at, char quote, std::string* text) {
    // The index is a reference to the caller's position, so the caller continues where the literal
    // ended: on success just past the closing quote.
    for (size_t& i = *at; i < line.size(); ++i) {
        const char c = line[i];
        if (c == quote) {
            ++i;
            return true;
        }
        if (c != '\\') {
            *text += c;
            continue;
        }
        // A backslash that ends the line has nothing to escape, so the literal is not closed.
        if (++i >= line.size()) return false;
        // The branches below try the named and numeric escapes first; whatever is left, such as a
        // quote or a backslash, stands for itself.
        const char next = line[i];
        if (next == 'n') {
            *text += '\n';
        } else if (next == 't') {
            *text += '\t';
        } else if (next == 'x' && i + 2 < line.size()) {
            *text += static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16));
            // Two of the remaining characters are skipped here and the loop's own step passes the
            // last: for \x0A the index goes from x to A, and the loop moves it beyond.
            i += 2;
        } else if (next >= '0' && next <= '7' && i + 2 < line.size()) {
            *text += static_cast<char>(std::stoi(line.substr(i, 3), nullptr, 8));
            // The index is already on the first of the three octal digits, so for \001 two more
            // are skipped and the loop steps past the last.
            i += 2;
        } else {
            *text += next;
        }
    }
    // The line ended before a closing quote.
    return false;
}

// The arguments between the first '(' and the line's last ')'; false for anything else.
bool ParseArguments(const std::string& line, char quote, std::string* head,
                    std::vector<Argument>* arguments) {
    // The last ')' is taken so that a parenthesis inside a quoted argument does not cut the list
    // short. The head keeps its indentation and any space before '(', and the callers compare it
    // with both included.
    const size_t open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return false;
    *head = line.substr(0, open);
    arguments->clear();
    size_t i = open + 1;
    while (i < close) {
        while (i < close && line[i] == ' ') ++i;
        if (i >= close) break;
        Argument argument;
        if (line[i] == quote) {
            argument.text = true;
            ++i;
            // Unescape reads to the end of the line, not to the closing parenthesis, so a literal
            // that runs past that parenthesis is refused here. A position equal to close is fine:
            // the literal was the last argument.
            if (!Unescape(line, &i, quote, &argument.word) || i > close) return false;
        } else {
            while (i < close && line[i] != ',') argument.word += line[i++];
            while (!argument.word.empty() && argument.word.back() == ' ') argument.word.pop_back();
        }
        arguments->push_back(std::move(argument));
        while (i < close && line[i] == ' ') ++i;
        // After an argument only a comma or the end of the list may follow; 'a' b is refused.
        if (i < close && line[i] != ',') return false;
        // Steps over the comma, or past close after the last argument, which ends the loop.
        ++i;
    }
    return true;
}

// The HDevelop program's calls; a line of another form fails the test.
std::vector<Call> HdevelopCalls(const std::string& code) {
    std::vector<Call> calls;
    std::istringstream lines(code);
    std::string line;
    while (std::getline(lines, line)) {
        std::string head;
        std::vector<Argument> args;
        // A failed parse is recorded without stopping, and the line then goes through the checks
        // below like any other.
        EXPECT_TRUE(ParseArguments(line, '\'', &head, &args)) << line;
        // HDevelop's open has the sixteen arguments and then the variable that receives the
        // handle. Dropping that variable leaves the same list as the C++ constructor's.
        if (head == "open_framegrabber " && args.size() == 17 && args[16].word == "AcqHandle") {
            args.pop_back();
            calls.push_back({"open", args});
        } else if (head == "set_framegrabber_param " && args.size() == 3 &&
                   args[0].word == "AcqHandle") {
            // The handle comes first here, while in C++ it is the object before the dot; without
            // it both languages give name and value.
            args.erase(args.begin());
            calls.push_back({"set", args});
        } else if (head == "grab_image " && args.size() == 2) {
            // The image and handle variables are dropped, since the C++ grab is recorded without
            // arguments too.
            calls.push_back({"grab", {}});
        } else {
            ADD_FAILURE() << "no HDevelop line of the code pane: " << line;
        }
    }
    return calls;
}

// The C++ program's calls, the lines around them as the pane writes them.
std::vector<Call> CppCalls(const std::string& code) {
    // Lines that hold no call are skipped only on an exact match, indentation included, so a
    // change to the text the pane writes around the calls has to be made here as well.
    static const std::vector<std::string> kFrame = {"#include \"HalconCpp.h\"",
                                                    "",
                                                    "using namespace HalconCpp;",
                                                    "",
                                                    "int main()",
                                                    "{",
                                                    "  return 0;",
                                                    "}"};
    std::vector<Call> calls;
    std::istringstream lines(code);
    std::string line;
    while (std::getline(lines, line)) {
        if (std::find(kFrame.begin(), kFrame.end(), line) != kFrame.end()) continue;
        // Matched as a whole line, because it has no arguments to read.
        if (line == "  HImage image = acq.GrabImage();") {
            calls.push_back({"grab", {}});
            continue;
        }
        std::string head;
        std::vector<Argument> args;
        // The parse comes first: it fails on a line without parentheses, so back() is not reached
        // for an empty line.
        const bool parsed = ParseArguments(line, '"', &head, &args) && line.back() == ';';
        if (parsed && head == "  HFramegrabber acq" && args.size() == 16)
            calls.push_back({"open", args});
        else if (parsed && head == "  acq.SetFramegrabberParam" && args.size() == 2)
            calls.push_back({"set", args});
        else ADD_FAILURE() << "no C++ line of the code pane: " << line;
    }
    return calls;
}

// A quoted argument where a number belongs is reported, and the conversion goes on so that the
// caller still gets a value.
int32_t Number(const Argument& argument) {
    EXPECT_FALSE(argument.text) << argument.word;
    return static_cast<int32_t>(std::strtol(argument.word.c_str(), nullptr, 10));
}

// ---- The cameras ----------------------------------------------------------------------------

// What a camera holds: every read-write parameter as it reads, and one grabbed image.
struct CameraState {
    // Kept in the order of the parameter list used for reading, so two states read with the same
    // list can be compared by index.
    std::vector<std::pair<std::string, std::string>> values;  // name, value as kbacq writes it
    bool automaticExposure = false;
    int32_t width = 0, height = 0, kind = 0, bits = 0, channels = 0;
};

CameraState ReadState(int32_t handle, const std::vector<ParamInfo>& params) {
    CameraState state;
    for (const ParamInfo& param : params) {
        if (!param.readable || !param.writable) continue;
        std::vector<Value> values;
        // A refused read is stored as text, for example "status 5", so a parameter that only one
        // of the two cameras can read shows up as a difference in values.
        const Herror status = GetParam(handle, param.name, &values);
        state.values.emplace_back(param.name, status == H_MSG_OK
                                                  ? FormatValues(values, ",")
                                                  : "status " + std::to_string(status));
        // Remembered because the comparison leaves out the values that automatic exposure chooses
        // by itself.
        if (SameWord(param.name, model::kExposureModeParam) && values.size() == 1)
            state.automaticExposure = values[0].integer == model::kAutomaticExposure;
    }
    const Himage* images = nullptr;
    int32_t count = 0;
    // The grab delivers one image per channel, so the count is also the number of channels. If it
    // delivers none, the sizes stay 0.
    EXPECT_EQ(grab_image(handle, &images, &count), H_MSG_OK);
    if (count > 0) {
        state.width = images[0].width;
        state.height = images[0].height;
        state.kind = images[0].kind;
        // The bit count is read only from 16-bit images; other kinds count as 8 bits.
        state.bits = images[0].kind == UINT2_IMAGE ? images[0].pixel.u.num_bits : 8;
        state.channels = count;
    }
    return state;
}

// Closes a handle however the test leaves, so that a failed case holds no camera.
struct OpenHandle {
    // -1 means that no camera is held; the destructor then does nothing.
    int32_t handle = -1;
    OpenHandle() = default;
    // A copy would close the same handle a second time.
    OpenHandle(const OpenHandle&) = delete;
    OpenHandle& operator=(const OpenHandle&) = delete;
    ~OpenHandle() {
        if (handle != -1) close_framegrabber(handle);
    }
    Herror Close() {
        const Herror status = close_framegrabber(handle);
        // Cleared whatever the status, so that the destructor does not close the handle again
        // after a failed close.
        handle = -1;
        return status;
    }
};

// A session of the page as a user makes it: open as kbacq view opens, then the page's settings
// one by one.
struct ReplayCase {
    const char* label;
    const char* device;  // as the interface lists it
    const char* colorSpace;
    // The depth set after the open; the open itself asks for kOpenBits.
    int32_t bits;
    std::vector<std::pair<const char*, Json>> sets;  // as the page sends them
};

// What the session left: the code pane's two programs, the page's settings file, and the
// size of its newest frame.
struct SessionResult {
    std::string hdevelop, cpp, settingsFile;
    int32_t frameWidth = 0, frameHeight = 0, frameChannels = 0;
};

class CodeReplay : public ::testing::Test {
protected:
    void SetUp() override {
        kbtest::EnsureInterfaceEnvironment();
        ASSERT_EQ(KbSimLoadCameras(nullptr), kCameraStatusSuccess);
    }
    void TearDown() override { KbSimReset(); }

    // Every camera starts from the simulator's fresh state, as a second machine would.
    static void FreshCameras() { ASSERT_EQ(KbSimLoadCameras(nullptr), kCameraStatusSuccess); }

    // Opens the camera, notes its values, runs the session and collects what it leaves. The ASSERT
    // macros need a function that returns void, so the results go out through the pointer, and a
    // caller has to check HasFatalFailure before using them.
    static void RunSession(const ReplayCase& c, SessionResult* result) {
        OpenRequest request;
        request.device = c.device;
        request.colorSpace = c.colorSpace;
        request.bitsPerChannel = kOpenBits;
        // Declared before the session, so that on an early return the session is destroyed first
        // and the camera closed after it.
        OpenHandle opened;
        ASSERT_EQ(OpenCamera(request, &opened.handle), H_MSG_OK);
        const int32_t handle = opened.handle;
        std::vector<ParamInfo> params;
        ASSERT_EQ(ReadCatalogue(kDefaultInterface, handle, &params), H_MSG_OK);
        std::vector<std::vector<Value>> openValues;
        for (const ParamInfo& param : params) {
            std::vector<Value> values;
            // Values as they read right after the open, before the depth is set. An unreadable
            // parameter adds an empty list, which keeps the index the same as in params.
            if (param.readable) GetParam(handle, param.name, &values);
            openValues.push_back(std::move(values));
        }
        ASSERT_EQ(SetBitsAfterOpen(handle, c.bits), kExitOk);
        CameraSetup setup;
        setup.iface = kDefaultInterface;
        setup.device = c.device;
        setup.colorSpace = c.colorSpace;
        setup.bits = c.bits;

        // These three are captured by reference in the session's frame callback, so they are
        // declared outside its block and outlive it.
        std::mutex mutex;
        std::condition_variable framed;
        std::shared_ptr<const Frame> newest;
        {
            CameraSession session(
                handle, setup, params, openValues,
                [&](std::shared_ptr<const Frame> frame) {
                    std::lock_guard<std::mutex> lock(mutex);
                    // Only the latest frame is kept; the lock pairs with the wait for a later
                    // frame below.
                    newest = std::move(frame);
                    framed.notify_all();
                },
                [](Json) {});
            session.Start();
            const auto submit = [&](Command command) {
                // The promise is shared with the reply closure: if the wait below gives up, a late
                // reply still has a promise to fill.
                auto reply = std::make_shared<std::promise<Json>>();
                std::future<Json> answer = reply->get_future();
                command.reply = [reply](Json json) { reply->set_value(std::move(json)); };
                EXPECT_TRUE(session.Submit(std::move(command)));
                if (answer.wait_for(kReplyDeadline) != std::future_status::ready) {
                    ADD_FAILURE() << "no reply";
                    // An empty object has no status, so the caller reads -1 and reports the
                    // setting by name as well.
                    return Json::object();
                }
                return answer.get();
            };
            // Each setting is answered before the next is sent, so the camera sees them in the
            // case's order. The case that bins after the size depends on this.
            for (const auto& [name, json] : c.sets) {
                const ParamInfo* param = FindParam(params, name);
                ASSERT_NE(param, nullptr) << name;
                Command command;
                command.name = name;
                // Turns the page's JSON into a typed value by the parameter's own description; a
                // value that does not fit ends the run.
                ASSERT_TRUE(ValueForParam(*param, json, &command.value)) << name;
                const Json answer = submit(std::move(command));
                EXPECT_EQ(answer.value("status", -1), H_MSG_OK) << name << ": " << answer.dump();
            }
            Command save;
            save.type = CommandType::kSave;
            // Saved through the same submit as the settings and after the last of them was
            // answered, so the file is written from the finished session.
            const Json saved = submit(std::move(save));
            ASSERT_TRUE(saved.contains("text") && saved["text"].is_string()) << saved.dump();
            result->settingsFile = saved["text"];
            // A frame grabbed after the last setting: the page's picture of the session.
            uint32_t after = 0;
            {
                std::unique_lock<std::mutex> lock(mutex);
                after = newest ? newest->number : 0;
                // The wait releases the mutex so that the callback can deliver. The + 1 passes
                // over one frame that may already have been under way: with 7 as the newest
                // number, the first one accepted is 9.
                EXPECT_TRUE(framed.wait_for(lock, kReplyDeadline,
                                            [&] { return newest && newest->number > after + 1; }));
                // Still null when no frame came before the deadline; the sizes then stay 0.
                if (newest) {
                    result->frameWidth = newest->width;
                    result->frameHeight = newest->height;
                    result->frameChannels = newest->channels;
                }
            }
            // Stopped before the code is read, so that the programs are taken from a session at
            // rest.
            session.Stop();
            const Json code = session.Code();
            result->hdevelop = code["hdevelop"];
            result->cpp = code["cpp"];
        }
        // The block above has ended, so the session is gone before its camera is closed.
        EXPECT_EQ(opened.Close(), H_MSG_OK);
    }

    // The HDevelop program, call by call, on a fresh camera.
    static void Replay(const std::vector<Call>& calls, std::vector<ParamInfo>* params,
                       CameraState* state) {
        OpenHandle opened;
        // A reference into the guard: once the handle is assigned, the guard closes the camera on
        // every way out.
        int32_t& handle = opened.handle;
        for (const Call& call : calls) {
            const auto& a = call.arguments;
            if (call.op == "open") {
                ASSERT_EQ(handle, -1) << "a second open";
                // The open writes to a local, and the guard takes the handle only after the status
                // was checked, so a failed open leaves nothing to close.
                int32_t given = -1;
                // The arguments go by position, with the device at 13. a[10] is not used: nullptr
                // and 0 pass an empty list in its place.
                const Herror status = open_framegrabber(
                    a[0].word.c_str(), Number(a[1]), Number(a[2]), Number(a[3]), Number(a[4]),
                    Number(a[5]), Number(a[6]), a[7].word.c_str(), Number(a[8]), a[9].word.c_str(),
                    nullptr, 0, a[11].word.c_str(), a[12].word.c_str(), a[13].word.c_str(),
                    Number(a[14]), Number(a[15]), &given);
                ASSERT_EQ(status, H_MSG_OK) << call;
                handle = given;
            } else if (call.op == "set") {
                ASSERT_NE(handle, -1) << call << " before the open";
                Value value;
                // A quoted value is sent as a string even if it looks like a number: '180' stays
                // text, while a bare 180 goes through ParseValue.
                if (a[1].text) {
                    value.type = STRING_PAR;
                    value.text = a[1].word;
                } else {
                    ASSERT_TRUE(ParseValue(a[1].word, 0, &value)) << call;
                }
                const Hcpar record = RecordOf(value);
                // A refused setting is reported but does not stop the replay, so one run shows all
                // the refusals.
                EXPECT_EQ(set_framegrabber_param(handle, a[0].word.c_str(), &record, 1), H_MSG_OK)
                    << call;
            }
        }
        ASSERT_NE(handle, -1) << "no open";
        // The handle check above also proves that there is at least one call, so back() is valid.
        // The loop does not carry out the grab; ReadState makes it once the parameters are read.
        ASSERT_EQ(calls.back().op, "grab") << "the program ends in a grab";
        // Read after the settings were made. The caller passes this list on to Load, so that both
        // cameras are read by the same names.
        ASSERT_EQ(ReadCatalogue(kDefaultInterface, handle, params), H_MSG_OK);
        *state = ReadState(handle, *params);
        EXPECT_EQ(opened.Close(), H_MSG_OK);
    }

    // The settings file as kbacq applies it: opened in the file's device, colour space and depth
    // (as grab, save and view do with --settings), then loaded.
    static void Load(const std::string& text, const std::vector<ParamInfo>& params,
                     CameraState* state) {
        PendingSettings pending;
        pending.path = "page";
        pending.text = text;
        Settings origin;
        std::vector<SettingsProblem> problems;
        // This first reading serves only to learn the origin; ApplySettingsFile below receives the
        // text itself.
        ASSERT_TRUE(ReadSettings(text, nullptr, &origin, &problems)) << text;
        OpenOptions options;
        // Device, colour space and depth are taken from the file and not from the case, so what
        // the page wrote as the origin is tested too.
        TakeFileOrigin(origin.origin, &options);
        OpenRequest request;
        request.device = options.device;
        request.colorSpace = options.colorSpace;
        request.bitsPerChannel = kOpenBits;
        OpenHandle opened;
        ASSERT_EQ(OpenCamera(request, &opened.handle), H_MSG_OK);
        const int32_t handle = opened.handle;
        // The depth is set before the file is applied, the same order as in the session.
        EXPECT_EQ(SetBitsAfterOpen(handle, options.bits), kExitOk);
        SettingsOutcome outcome;
        EXPECT_EQ(ApplySettingsFile(kDefaultInterface, handle, pending, {}, &outcome), kExitOk);
        for (const SettingsOutcome::Refusal& refusal : outcome.refused)
            ADD_FAILURE() << "the file's " << refusal.assignment << ": " << refusal.detail;
        *state = ReadState(handle, params);
        EXPECT_EQ(opened.Close(), H_MSG_OK);
    }
};

// The order within a case's settings is part of the case: some bin before the size is set and one
// bins after it. The plain 12-bit case has no settings, so only its open and its depth are tested.
const ReplayCase kCases[] = {
    {"binned region with offsets, colour USB camera",
     kbtest::kColourUsbCamera.deviceName,
     "BGR24",
     8,
     {{"resolution", 255},
      {"resolution_mod", "BINSUM2X"},
      {"width", 640},
      {"height", 480},
      {"offsetX", 64},
      {"offsetY", 32}}},
    {"binned region with offsets, mono network camera",
     kbtest::kMonoNetCamera.deviceName,
     "Gray",
     8,
     {{"resolution", 255},
      {"resolution_mod", "BINAVR2X"},
      {"width", 640},
      {"height", 480},
      {"offsetX", 64},
      {"offsetY", 32}}},
    // Binned after the size was set: the sensor window stays, the image halves.
    {"binned after the size",
     kbtest::kColourUsbCamera.deviceName,
     "Gray",
     8,
     {{"resolution", 255},
      {"width", 640},
      {"height", 480},
      {"offsetX", 64},
      {"resolution_mod", "BINSUM2X"}}},
    {"region without binning",
     kbtest::kMonoNetCamera.deviceName,
     "Gray",
     8,
     {{"resolution", 255}, {"width", 800}, {"height", 600}, {"offsetX", 1200}, {"offsetY", 900}}},
    // A preset gives the whole region, binning included.
    {"binned preset", kbtest::kColourUsbCamera.deviceName, "BGR24", 8, {{"resolution", 2}}},
    {"colour space changed on the page",
     kbtest::kColourUsbCamera.deviceName,
     "Gray",
     8,
     {{"color_space", "BGR24"}, {"blue_gain", 0.87}}},
    {"image settings",
     kbtest::kMonoNetCamera.deviceName,
     "Gray",
     8,
     {{"horizontal_mirror_enable", "enable"}, {"gamma", 150}, {"contrast", 120}}},
    {"gain", kbtest::kMonoNetCamera.deviceName, "Gray", 8, {{"gain", 3.5}}},
    {"gain off the camera's step", kbtest::kColourUsbCamera.deviceName, "Gray", 8, {{"gain", 1.2}}},
    {"manual shutter",
     kbtest::kColourUsbCamera.deviceName,
     "BGR24",
     8,
     {{"exposure_mode", 0}, {"shutter", 2500}}},
    {"rotated", kbtest::kMonoNetCamera.deviceName, "Gray", 8, {{"rotate", "180"}}},
    {"red gain", kbtest::kColourUsbCamera.deviceName, "BGR24", 8, {{"red_gain", 1.14}}},
    {"12 bits", kbtest::kMonoNetCamera.deviceName, "Gray", 12, {}},
    {"12 bits, binned",
     kbtest::kColourUsbCamera.deviceName,
     "Gray",
     12,
     {{"resolution", 255}, {"resolution_mod", "BINSUM2X"}, {"width", 640}, {"height", 480}}},
};

TEST_F(CodeReplay, CodeGivesTheCameraThePagesSettingsFileGives) {
    for (const ReplayCase& c : kCases) {
        SCOPED_TRACE(c.label);
        SessionResult session;
        FreshCameras();
        RunSession(c, &session);
        // An ASSERT inside a helper leaves only that helper. Without this check the test would go
        // on with a half-filled result.
        if (HasFatalFailure()) return;
        // Parsed once and used twice, for the comparison with the C++ program and for the replay.
        const std::vector<Call> calls = HdevelopCalls(session.hdevelop);
        // The two programs make the same calls with the same values.
        EXPECT_EQ(calls, CppCalls(session.cpp)) << session.hdevelop << session.cpp;

        std::vector<ParamInfo> params;
        CameraState replayed, loaded;
        FreshCameras();
        Replay(calls, &params, &replayed);
        if (HasFatalFailure()) return;
        FreshCameras();
        Load(session.settingsFile, params, &loaded);
        if (HasFatalFailure()) return;

        // Checked before the loop indexes both lists. Both were read with the list that Replay
        // filled, so equal indexes mean equal names.
        ASSERT_EQ(replayed.values.size(), loaded.values.size());
        for (size_t i = 0; i < replayed.values.size(); ++i) {
            const std::string& name = replayed.values[i].first;
            // The exposure time that automatic exposure chooses changes from frame to frame.
            if (replayed.automaticExposure && model::ChosenByAutoExposure(name)) continue;
            // Values are compared as the text kbacq writes, so a refused read is compared in the
            // same way as a number.
            EXPECT_EQ(replayed.values[i].second, loaded.values[i].second)
                << name << " replayed from\n"
                << session.hdevelop << "and loaded from\n"
                << session.settingsFile;
        }
        // The images are compared by size, kind, depth and channels; their pixels are not looked
        // at.
        EXPECT_EQ(replayed.width, loaded.width);
        EXPECT_EQ(replayed.height, loaded.height);
        EXPECT_EQ(replayed.kind, loaded.kind);
        EXPECT_EQ(replayed.bits, loaded.bits);
        EXPECT_EQ(replayed.channels, loaded.channels);
        // And the page showed that picture.
        EXPECT_EQ(replayed.width, session.frameWidth) << session.hdevelop;
        EXPECT_EQ(replayed.height, session.frameHeight) << session.hdevelop;
        EXPECT_EQ(replayed.channels, session.frameChannels) << session.hdevelop;
    }
}

// The parser reads what the pane's quoting writes, so that the replay holds any camera text.
TEST(CodeReplayParser, ReadsBothLanguagesLiterals) {
    // Filled by hand, so the two code writers and the two parsers are tested without a camera.
    CodeSession session;
    session.iface = "Korbelanti";
    // Holds both kinds of quote, a backslash, a newline, and a control character followed by F.
    // The F is also a hex digit: a C++ \x escape would take it in, while an octal escape ends
    // after three digits.
    session.device = "it's \"odd\"\\\n\001F";
    session.colorSpace = "Gray";
    Value word;
    word.type = STRING_PAR;
    word.text = "a\tb";
    session.settings = {{"rotate", word}};
    const std::vector<Call> hdevelop = HdevelopCalls(HdevelopCode(session));
    // The open, the one setting and the grab.
    ASSERT_EQ(hdevelop.size(), 3u);
    EXPECT_EQ(hdevelop[0].arguments[13].word, session.device);
    // With the handle dropped, index 0 is the parameter's name and index 1 its value; the tab has
    // to come back as one character.
    EXPECT_EQ(hdevelop[1].arguments[1].word, "a\tb");
    EXPECT_EQ(hdevelop, CppCalls(CppCode(session)));
}

}  // namespace
}  // namespace kbacq::view
