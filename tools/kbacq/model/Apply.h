// The one rule by which every front end (set, load and its dry run, the live page) applies a
// value: checked against what the camera says of the parameter and the region it is in, sent in
// the model's send form, read back, and told as one of three outcomes in one set of words.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/SettingsFile.h"
#include "core/Status.h"
#include "core/Values.h"
#include "model/CameraModel.h"
#include "model/CameraReader.h"

namespace kbacq::model {

// Where the region stands when a value is applied: a preset gives it whole; a custom region's
// size is sent as the sensor window its binning divides.
struct RegionContext {
    int32_t preset = kCustomRegion;  // the "resolution" that holds
    int32_t binning = 1;
    bool Preset() const { return preset != kCustomRegion; }
};
// The region the open camera is in now.
RegionContext ReadRegionContext(int32_t handle);

enum class Outcome { kTaken, kRefused, kNotTaken };
// "taken", "refused", "not-taken".
const char* OutcomeWord(Outcome outcome);

struct Applied {
    Outcome outcome = Outcome::kTaken;
    std::string name;          // as the camera spells it
    Value asked;               // the value as typed
    bool cut = false;          // a real given to an integer parameter, which takes it cut
    Value wanted;              // what reading back answers when the camera holds `asked`
    Herror status = H_MSG_OK;  // refused: the interface's status, or the one it would answer
    std::string why;           // refused unsent: why
    bool unread = false;       // refused: sent, but reading it back failed with `status`
    bool presetHolds = false;  // not taken: a preset gives the region
    int32_t preset = kCustomRegion;
    bool readBack = false;  // `held` is what the camera reads now
    Value held;
    std::string warning;  // outside the advertised range; sent all the same
};

// The checks alone, for a dry run: a word outside the value list is refused with the status the
// interface would answer, a region value under a preset is not taken (the camera holding `now`,
// when given); anything else is taken as far as the checks tell.
Applied CheckValue(const ParamSchema& schema, const Value& value, const RegionContext& region,
                   const Value* now = nullptr);
// Checks and sends; `outcome` is then kTaken or kRefused until ReadBack tells the rest. A region
// value is read straight after it is sent, refused or not: the interface keeps a region the
// camera refused in its own record, which the next region value would send again.
Applied SendValue(int32_t handle, const ParamSchema& schema, const Value& value,
                  const RegionContext& region);
// Reads a sent value back: taken when the camera holds it, else not taken. `readable` false
// (a write-only parameter) leaves it taken, unread.
void ReadBack(int32_t handle, Applied* applied, bool readable = true);
// SendValue, then ReadBack.
Applied ApplyValue(int32_t handle, const ParamSchema& schema, const Value& value,
                   const RegionContext& region, bool readable = true);

// A value given as text (set's NAME=VALUE, grab's and view's --set) applied: typed by the
// parameter's metadata, else by the text's form (a text that fits no type goes as what it looks
// like, and the interface answers), in the region the camera is in.
Applied ApplyText(int32_t handle, const std::string& name, const std::string& text,
                  bool readable = true);

// What happened, the same words for every front end, said after "NAME=VALUE: ": "taken",
// "cut to the integer 50", "refused with status 5326 (value not accepted)", "not taken: the
// camera holds 1.0", "not taken: the preset resolution=1 gives the region, which reads 1280; to
// set the size, set resolution=255 first".
std::string OutcomeWords(const Applied& applied);
// Whether the words are worth a line of their own beside NAME=HELD: all but a plain taken.
bool SaysMore(const Applied& applied);

}  // namespace kbacq::model
