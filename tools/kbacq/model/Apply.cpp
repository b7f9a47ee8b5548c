// The one rule of applying a value; see Apply.h.
#include "model/Apply.h"

#include <cmath>

#include "core/Interface.h"

namespace kbacq::model {
namespace {

// Succeeds only when the camera answers with exactly one value; an empty or longer answer counts
// as a failure even though the read itself went through. On failure `value` is left untouched, so
// callers keep whatever they had in it.
bool ReadOne(int32_t handle, const std::string& name, Value* value, Herror* status = nullptr) {
    std::vector<Value> values;
    const Herror read = GetParam(handle, name, &values);
    // Set before the early return, so a read that succeeds with the wrong number of values still
    // reports an error rather than H_MSG_OK.
    if (status != nullptr) *status = read != H_MSG_OK ? read : H_STANDIN_ERR_BAD_ANSWER;
    if (read != H_MSG_OK || values.size() != 1) return false;
    *value = values[0];
    if (status != nullptr) *status = H_MSG_OK;
    return true;
}

}  // namespace

// A failed read or an unexpected type leaves that field at its default: custom region, binning
// factor 1.
RegionContext ReadRegionContext(int32_t handle) {
    RegionContext region;
    Value value;
    if (ReadOne(handle, kPresetParam, &value) && value.type == LONG_PAR)
        region.preset = value.integer;
    if (ReadOne(handle, kBinningParam, &value) && value.type == STRING_PAR)
        region.binning = BinningFactor(value.text);
    return region;
}

const char* OutcomeWord(Outcome outcome) {
    switch (outcome) {
        case Outcome::kTaken: return "taken";
        case Outcome::kRefused: return "refused";
        case Outcome::kNotTaken: return "not-taken";
    }
    return "";
}

Applied CheckValue(const ParamSchema& schema, const Value& value, const RegionContext& region,
                   const Value* now) {
    Applied applied;
    applied.name = schema.name;
    applied.asked = value;
    applied.wanted = value;
    // An integer parameter takes a real cut toward zero; a real one takes an integer as it is.
    if (schema.type == LONG_PAR && value.type == DOUBLE_PAR && std::isfinite(value.real)) {
        // 50.7 is cut and wanted as 50; 50.0 becomes the integer 50 too, but loses nothing, so
        // `cut` stays false.
        applied.cut = std::trunc(value.real) != value.real;
        applied.wanted.type = LONG_PAR;
        applied.wanted.integer = static_cast<int32_t>(std::trunc(value.real));
    }
    // Comes before the preset test, so a value outside the list is refused even for a region field
    // under a preset.
    if (!InValueList(value, schema)) {
        applied.outcome = Outcome::kRefused;
        applied.status = kStatusValueRefused;
        applied.why = NoneOfText(schema, value);
        return applied;
    }
    if (region.Preset() && IsRegionField(schema.name)) {
        // Nothing is sent: what the preset gives is taken when it is what was asked.
        applied.presetHolds = true;
        applied.preset = region.preset;
        applied.outcome = Outcome::kNotTaken;
        if (now != nullptr) {
            applied.readBack = true;
            applied.held = *now;
            if (SameValue(applied.wanted, *now)) applied.outcome = Outcome::kTaken;
        }
        return applied;
    }
    // Only a warning: the outcome stays kTaken, so SendValue still sends the value.
    if (!InAdvertisedRange(value, schema)) applied.warning = OutsideRangeText(schema, value);
    return applied;
}

Applied SendValue(int32_t handle, const ParamSchema& schema, const Value& value,
                  const RegionContext& region) {
    Applied applied = CheckValue(schema, value, region);
    if (applied.presetHolds) {
        Value now;
        // The check runs again with the value just read, which fills `held` and turns the outcome
        // to taken if it matches. If the read fails, the first result stands, not taken and with
        // nothing held.
        if (ReadOne(handle, schema.name, &now)) return CheckValue(schema, value, region, &now);
        return applied;
    }
    if (applied.outcome != Outcome::kTaken) return applied;
    // Built from the value as given, while `wanted` stays in the form reading answers: a width of
    // 640 at binning 2 goes out as 1280, yet is compared as 640.
    const Value sent = SendForm(schema.name, value, region.binning);
    const Hcpar record = RecordOf(sent);
    applied.status = set_framegrabber_param(handle, schema.name.c_str(), &record, 1);
    if (applied.status != H_MSG_OK) applied.outcome = Outcome::kRefused;
    if (IsRegionField(schema.name)) {
        Value region;
        // The answer is dropped on purpose; only the act of reading matters here, and `status`
        // already holds the result of the send.
        ReadOne(handle, schema.name, &region);
    }
    return applied;
}

void ReadBack(int32_t handle, Applied* applied, bool readable) {
    if (applied->outcome != Outcome::kTaken || applied->presetHolds || !readable) return;
    Herror status = H_MSG_OK;
    if (!ReadOne(handle, applied->name, &applied->held, &status)) {
        // Counted as refused although the send succeeded; `unread` lets OutcomeWords tell the two
        // apart.
        applied->outcome = Outcome::kRefused;
        applied->status = status;
        applied->unread = true;
        return;
    }
    applied->readBack = true;
    // Compared with `wanted`, not `asked`, so 50.7 sent to an integer parameter that now holds 50
    // remains taken.
    if (!SameValue(applied->wanted, applied->held)) applied->outcome = Outcome::kNotTaken;
}

Applied ApplyValue(int32_t handle, const ParamSchema& schema, const Value& value,
                   const RegionContext& region, bool readable) {
    Applied applied = SendValue(handle, schema, value, region);
    ReadBack(handle, &applied, readable);
    return applied;
}

Applied ApplyText(int32_t handle, const std::string& name, const std::string& text, bool readable) {
    std::vector<Value> read;
    // The current value only helps SchemaOf find the type, so a failed read is no error here and
    // just leaves the list empty.
    if (!readable || GetParam(handle, name, &read) != H_MSG_OK) read.clear();
    const ParamSchema schema = SchemaOf(name, ReadMetadata(handle, name), read);
    Value value;
    if (!ParseValue(text, schema.type, &value)) ParseValue(text, 0, &value);
    // The region is read afresh on each call, so a preset or binning applied by an earlier call is
    // already in force for this one.
    return ApplyValue(handle, schema, value, ReadRegionContext(handle), readable);
}

std::string OutcomeWords(const Applied& applied) {
    const std::string cut = applied.cut ? "cut to the integer " + FormatValue(applied.wanted) : "";
    switch (applied.outcome) {
        case Outcome::kTaken: return applied.cut ? cut : "taken";
        case Outcome::kRefused:
            if (applied.unread)
                return "set, but reading it back: " + DescribeStatus(applied.status);
            return "refused with " + DescribeStatus(applied.status) +
                   (applied.why.empty() ? "" : ": " + applied.why);
        case Outcome::kNotTaken: break;
    }
    // "?" stands in when a preset holds the region and its value was not read.
    const std::string held = applied.readBack ? FormatValue(applied.held) : "?";
    // With a cut the words run like "cut to the integer 50, and not taken: the camera holds 48".
    std::string words = applied.cut ? cut + ", and not taken: " : "not taken: ";
    if (!applied.presetHolds) return words + "the camera holds " + held;
    return words + "the preset " + kPresetParam + "=" + std::to_string(applied.preset) +
           " gives the region, which reads " + held + "; to set " + RegionPart(applied.name) +
           ", set " + kPresetParam + "=" + std::to_string(kCustomRegion) + " first";
}

// `warning` plays no part in this answer.
bool SaysMore(const Applied& applied) { return applied.outcome != Outcome::kTaken || applied.cut; }

}  // namespace kbacq::model
