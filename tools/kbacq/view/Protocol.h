// The messages between the live view's page and kbacq, listed once; the page follows this list
// (its protocol.js holds the binary layout, compared with this file by tests/browser).
//
// Text messages are JSON objects with a "kind"; binary messages start with a four-byte mark.
// The page takes its frames over HTTP, where Chromium receives twice the bytes a second that
// its WebSocket does, and each worker of the page as much again: `GET /frame?token=TOKEN&page=N`
// (N from "hello"; the checks of every request) is answered 200 with the next frame that page
// was not yet sent, as the binary frame message below, once there is one; 204 when none comes
// within two seconds (ask again); 404 when no open page is N; 429 while two of that page's
// requests wait. With `&head=1` the answer is the next frame's header alone (no strips in it),
// sent as its deflate begins, and `&frame=F&first=A&count=K` is answered with strips A to A+K-1
// of frame F, one of the last the page was sent, as soon as they are deflated (404 when F is not
// one, or its strips do not come within two seconds; 416 when the strips are not F's).
// Keep-alive.
//
// | kind       | direction   | fields                                                            |
// |------------|-------------|-------------------------------------------------------------------|
// | "hello"    | tool → page | interface, device, colorSpace, bits, listen: what was opened;     |
// |            |             |   sampleBits: the camera's own depth in 16-bit gray images, else 0|
// |            |             |   page: this socket's number, which its frame requests name       |
// | "params"   | tool → page | params: [{name, access "rw"/"r"/"w", type "integer"/"real"/       |
// |            |             |   "string"/null, value, range {min, max, step, default}/null,     |
// |            |             |   values [...]/null, description, and from the camera model:      |
// |            |             |   group (name)/null, groupRank (its place in the model's order)/  |
// |            |             |   null, unit/null, note/null, modes [{number, name}]/null}] in the|
// |            |             |   interface's order                                               |
// | "values"   | tool → page | values: {name: value}: readable parameters that changed           |
// | "status"   | tool → page | frames, timeouts, aborts, cameraFps, mode "continuous"/"software"/|
// |            |             |   "hardware", state "grabbing"/"waiting-trigger"/"waiting-        |
// |            |             |   hardware"/"paused"/"failing"/"not-answering" (grabs end at once |
// |            |             |   with a time-out), error (words of the last failure), note       |
// |            |             |   (words that the camera answers again, for a while; else "")     |
// | "result"   | tool → page | id, name, status, outcome, words, value (what the camera holds)   |
// | "code"     | tool → page | hdevelop, cpp: the HALCON lines that reproduce the session        |
// | "refused"  | tool → page | id, text: a message the tool does not take (form, name, busy)     |
// | "settings" | tool → page | id, text: the camera's settings file as `kbacq save` writes it    |
// |            |             |   (null, with words, when it cannot be read); leftOut [{name,     |
// |            |             |   status, words}]: parameters that could not be read              |
// | "loaded"   | tool → page | id, outcome "applied"/"some-refused"/"none-applied"/"malformed"/  |
// |            |             |   "failed", applied, total, problems [{line, column, text}] (when |
// |            |             |   malformed: nothing applied), refused [{name, line, assignment,  |
// |            |             |   status, words}] in the order of applying, words                 |
// | "recording"| tool → page | available (kbacq view was given --record-dir), reason (why not),  |
// |            |             |   state "idle"/"recording"/"finishing" (the writers drain the     |
// |            |             |   ring), folder (the recording's own folder, a plain name),       |
// |            |             |   figures {grabbed, written, dropped, seconds, framesPerSecond,   |
// |            |             |   megabytesPerSecond (of frames written), freeGigabytes/null}/null|
// |            |             |   last {folder, grabbed, written, dropped, lost, seconds,         |
// |            |             |   framesPerSecond, megabytesPerSecond, ok, words}/null: the last  |
// |            |             |   recording's result; id when it answers a "record"; sent to every|
// |            |             |   page as it changes and a few times a second while recording     |
// | "next"     | page → tool | (none): ready for the newest frame; one binary frame message      |
// |            |             |   answers it on the socket (the page asks over HTTP instead)      |
// | "set"      | page → tool | id, name, value (number or text)                                  |
// | "action"   | page → tool | id, name: a write-only parameter (its value is 1)                 |
// | "trigger"  | page → tool | id: one software-triggered frame (grab_image)                     |
// | "snapshot" | page → tool | id, frame: the frame number shown, as a PNG file                  |
// | "save"     | page → tool | id: the camera's settings file ("settings" answers)               |
// | "load"     | page → tool | id, text: a settings file, checked whole, then applied as `kbacq  |
// |            |             |   load` applies it ("loaded" answers)                             |
// | "region"   | page → tool | id, width, height, offsetX, offsetY: integers as the camera reads |
// |            |             |   them (the size in the image's pixels, the offsets in sensor     |
// |            |             |   pixels), applied as one custom region; one "result" answers,    |
// |            |             |   name "region", outcome, words, value {the four held}            |
// | "record"   | page → tool | id, action "start"/"stop": a recording into a new folder, named by |
// |            |             |   the time, of the directory `kbacq view --record-dir` names; one |
// |            |             |   at a time ("recording" answers, or "refused" with words)        |
//
// Binary, tool → page, little-endian:
//   frame    "KBVF", then u32 frame number, width, height, channels (1 or 3), bytes a sample
//            (1 or 2), significant bits; f64 time the grab returned (ms since 1970); u32 form
//            (2: deflated in strips); u32 bytes of each plane as sent in this message (3, 0
//            past the channels); u32 rows a strip (the last strip may have fewer); u32 the first
//            strip in this message and u32 the strips in it (0 and all of them but in a part of
//            the frame); then u32 bytes of each of its strips' planes as sent, strip by strip
//            (red, green, blue for colour); then those bytes in that order. The strips are rows
//            top to bottom; each strip of each plane is deflated on its own (raw deflate, no
//            header: DecompressionStream "deflate-raw"), so that several threads deflate a frame
//            and several workers inflate it, after each row's samples became differences from
//            the sample to their left (modulo 256, or 65536 for two-byte samples; the first
//            stays as it is).
//   snapshot "KBVS", then u32 id, frame number, name length; the file name; the PNG file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kbacq::view {

constexpr char kFrameMark[4] = {'K', 'B', 'V', 'F'};
constexpr char kSnapshotMark[4] = {'K', 'B', 'V', 'S'};
constexpr size_t kFrameHeaderBytes = 64;
constexpr size_t kSnapshotHeaderBytes = 16;

// Field offsets of the frame header.
constexpr size_t kFrameNumberAt = 4;
constexpr size_t kFrameWidthAt = 8;
constexpr size_t kFrameHeightAt = 12;
constexpr size_t kFrameChannelsAt = 16;
constexpr size_t kFrameSampleBytesAt = 20;
constexpr size_t kFrameBitsAt = 24;
constexpr size_t kFrameGrabbedAt = 28;
constexpr size_t kFrameFormAt = 36;
constexpr size_t kFramePlaneBytesAt = 40;  // one u32 a channel
constexpr size_t kFrameStripRowsAt = 52;
constexpr size_t kFrameFirstStripAt = 56;
constexpr size_t kFrameStripCountAt = 60;
constexpr uint32_t kFrameFormStrips = 2;
// Field offsets of the snapshot header.
constexpr size_t kSnapshotIdAt = 4;
constexpr size_t kSnapshotNumberAt = 8;
constexpr size_t kSnapshotNameBytesAt = 12;

// Bounds on what a page may send: a message, an HTTP request head, pending answers.
constexpr size_t kMaxPageMessageBytes = 4096;
// A "load" message: a settings file (1 MiB at most, as `kbacq load` reads) as a JSON text, in
// which a byte grows at most sixfold (a control character as \u0001; the page sends only UTF-8,
// which JSON carries as it is), with its message around it.
constexpr size_t kMaxSettingsTextBytes = 1 << 20;
constexpr size_t kMaxJsonEscapeGrowth = 6;
constexpr size_t kMaxLoadMessageBytes =
    kMaxJsonEscapeGrowth * kMaxSettingsTextBytes + kMaxPageMessageBytes;
constexpr size_t kMaxRequestHeadBytes = 8192;
// A page that reads nothing is let go past these: no answer of the view comes near them.
constexpr size_t kMaxQueuedTexts = 256;
constexpr size_t kMaxQueuedTextBytes = size_t{8} << 20;
constexpr size_t kMaxClients = 16;
// Connections that have not yet shown the token; past this the oldest is closed. Room for
// several browsers' six parallel connections each, a few hundred kilobytes at most.
constexpr size_t kMaxWaitingConnections = 64;
// A region's values a page may send: the largest sensor side the simulator and the interface's
// ranges know.
constexpr int64_t kMaxRegionValue = 16384;
// Changes a page may have waiting; the camera's queue holds every page's.
constexpr size_t kMaxPageCommands = 32;
constexpr size_t kMaxPendingCommands = kMaxClients * kMaxPageCommands;
// Snapshots a page may have asked for and not yet been sent, and their bytes (a frame's size
// each until written): a snapshot past either is "busy", though one always goes, whatever its
// size.
constexpr size_t kMaxPendingSnapshots = 2;
constexpr size_t kMaxPendingSnapshotBytes = size_t{64} << 20;
// Frames a page may have asked for and not yet been sent, over its socket ("next"); over HTTP
// one request a page waits at a time. One: with a second on its way while
// one paints, Chromium's rate rose by a tenth and its latency by half on smooth frames, and on
// noisy 1280x1024 colour, where the browser's socket is the limit, it gained nothing beyond the
// runs' own spread (bench/view_bench.mjs).
constexpr uint32_t kMaxFramesAsked = 1;
constexpr size_t kMaxFrameRequests = 2;

// Message kinds, as they travel.
namespace kind {
constexpr const char* kHello = "hello";
constexpr const char* kParams = "params";
constexpr const char* kValues = "values";
constexpr const char* kStatus = "status";
constexpr const char* kResult = "result";
constexpr const char* kCode = "code";
constexpr const char* kRefused = "refused";
constexpr const char* kSettings = "settings";
constexpr const char* kLoaded = "loaded";
constexpr const char* kNext = "next";
constexpr const char* kSet = "set";
constexpr const char* kAction = "action";
constexpr const char* kTrigger = "trigger";
constexpr const char* kSnapshot = "snapshot";
constexpr const char* kSave = "save";
constexpr const char* kLoad = "load";
constexpr const char* kRegion = "region";
constexpr const char* kRecord = "record";
constexpr const char* kRecording = "recording";
}  // namespace kind

}  // namespace kbacq::view
