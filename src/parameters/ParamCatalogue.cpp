// Name matching, metadata look-ups and the value rules over the parameter catalogue.
#include "parameters/ParamCatalogue.h"

#include <cstring>

using kbtext::EqualsIgnoreCase;
using kbtext::LowerAscii;

namespace {

// True when `query` is `name` directly followed by `suffix`, without regard to case.
bool IsNameWithSuffix(const char* query, const char* name, const char* suffix) {
    // The loop is safe for a query shorter than the name: its terminating zero differs from the
    // name's character, so the function returns before reading further.
    size_t nameLength = std::strlen(name);
    for (size_t i = 0; i < nameLength; ++i)
        if (LowerAscii(query[i]) != LowerAscii(name[i])) return false;
    // The whole remainder must equal the suffix. "resolution_mod_values" also begins with
    // "resolution", but "_mod_values" is left over there, so the search goes on to the
    // resolution_mod row.
    return EqualsIgnoreCase(query + nameLength, suffix);
}

// The first row that offers the metadata `has` asks for under `query`, or null.
template <typename Has>
const ParamRow* FindMetadataRow(const char* query, const char* suffix, Has has) {
    if (query == nullptr) return nullptr;
    // A row without the requested metadata is passed over, so "GPI0_range" ends as an unknown
    // query although GPI0 is a parameter.
    for (const ParamRow& row : kParamTable)
        if (has(row) && IsNameWithSuffix(query, row.name, suffix)) return &row;
    return nullptr;
}

// The table keeps every bound as a double; the row's type decides the tag, so shutter answers
// integers and red_gain reals.
void WriteRangeRecord(Hcpar& record, ValueKind type, double number) {
    if (type == ValueKind::Real) SetReal(record, number);
    else SetInteger(record, static_cast<int32_t>(number));
}

}  // namespace

const ParamRow* FindParam(const char* name) {
    for (const ParamRow& row : kParamTable)
        if (EqualsIgnoreCase(name, row.name)) return &row;
    return nullptr;
}

const ParamWord* FindWord(const ValueList& list, const char* word) {
    // Integer lists hold null texts, which must not reach the comparison.
    if (list.integers) return nullptr;
    for (int32_t i = 0; i < list.count; ++i)
        if (EqualsIgnoreCase(word, list.words[i].text)) return &list.words[i];
    return nullptr;
}

const ParamWord* FindCode(const ValueList& list, int32_t code) {
    for (int32_t i = 0; i < list.count; ++i)
        if (list.words[i].code == code) return &list.words[i];
    return nullptr;
}

bool HasSuffix(const char* name, const char* suffix) {
    if (name == nullptr || suffix == nullptr) return false;
    size_t nameLength = std::strlen(name);
    size_t suffixLength = std::strlen(suffix);
    // The length test comes first, as a shorter name would put the start of the comparison before
    // the string. Case counts here but not in the parameter name: AnswerMetadataQuery accepts
    // "SHUTTER_range" and refuses "shutter_RANGE".
    return nameLength >= suffixLength &&
           std::memcmp(name + nameLength - suffixLength, suffix, suffixLength) == 0;
}

// There is no capacity argument: `values` needs room for list.count records, eight for
// noise_reduction_3d. Text records point into the constant table and must not be freed.
int32_t WriteValueList(const ValueList& list, Hcpar* values) {
    for (int32_t i = 0; i < list.count; ++i) {
        if (list.integers) SetInteger(values[i], list.words[i].code);
        else SetText(values[i], list.words[i].text);
    }
    return list.count;
}

Herror GetParamRange(const char* query, Hcpar* values, int32_t* count) {
    const ParamRow* row =
        FindMetadataRow(query, kRangeSuffix, [](const ParamRow& r) { return r.range.present; });
    if (row == nullptr || values == nullptr || count == nullptr) return kStatusUnknownParam;
    // For "shutter_range" the four records are 1, 5000000, 100 and 100000.
    WriteRangeRecord(values[0], row->type, row->range.minimum);
    WriteRangeRecord(values[1], row->type, row->range.maximum);
    WriteRangeRecord(values[2], row->type, row->range.step);
    WriteRangeRecord(values[3], row->type, row->range.initial);
    *count = static_cast<int32_t>(kRangeValueCount);
    return kStatusOk;
}

Herror GetParamValues(const char* query, Hcpar* values, int32_t* count) {
    const ParamRow* row =
        FindMetadataRow(query, kValuesSuffix, [](const ParamRow& r) { return r.values.count > 0; });
    if (row == nullptr || values == nullptr || count == nullptr) return kStatusUnknownParam;
    // The reported list is used, not the accepted one: "Out1Mod_values" gives two words, while
    // setting takes three.
    int32_t written = WriteValueList(row->values, values);
    // The caller has already set the count of an action's single value.
    if (row->type != ValueKind::Any) *count = written;
    return kStatusOk;
}

Herror GetParamDescription(const char* query, Hcpar* value) {
    const ParamRow* row = FindMetadataRow(
        query, kDescriptionSuffix, [](const ParamRow& r) { return r.description != nullptr; });
    if (row == nullptr || value == nullptr) return kStatusUnknownParam;
    SetText(*value, row->description);
    return kStatusOk;
}

Herror AnswerMetadataQuery(const char* name, Hcpar* values, int32_t* count) {
    if (HasSuffix(name, kRangeSuffix)) return GetParamRange(name, values, count);
    if (HasSuffix(name, kValuesSuffix)) return GetParamValues(name, values, count);
    if (HasSuffix(name, kDescriptionSuffix)) return GetParamDescription(name, values);
    return kStatusUnknownParam;
}

// The test must precede the cast, since converting a double that does not fit is undefined.
// 2147483647.9 gives 2147483647 and 2147483648.0 is refused, leaving `result` untouched.
bool TruncateToInt32(double number, int32_t* result) {
    // The open bounds keep every value whose truncation fits; NaN fails both tests.
    if (!(number > -2147483649.0 && number < 2147483648.0)) return false;
    *result = static_cast<int32_t>(number);
    return true;
}

Herror CheckValueType(const ParamRow& row, const Hcpar& value) {
    int32_t tag = TagOf(value);
    switch (row.type) {
        case ValueKind::Any: return kStatusOk;
        case ValueKind::String: return tag == STRING_PAR ? kStatusOk : kStatusWrongType;
        case ValueKind::Integer:
            if (tag == LONG_PAR) return kStatusOk;
            // A real 1000.0 passes for shutter, a loose row, but not for grab_timeout, which is
            // enforced.
            return (!row.enforced && tag == DOUBLE_PAR) ? kStatusOk : kStatusWrongType;
        case ValueKind::Real:
            if (tag == DOUBLE_PAR) return kStatusOk;
            return (!row.enforced && tag == LONG_PAR) ? kStatusOk : kStatusWrongType;
    }
    return kStatusWrongType;
}

Herror TakeInteger(const ParamRow& row, const Hcpar& value, int32_t* number) {
    Herror status = CheckValueType(row, value);
    if (status != kStatusOk) return status;
    // The value's own tag selects the union member, because a loose row lets both numeric tags
    // through.
    if (TagOf(value) == LONG_PAR) {
        *number = value.par.l;
        return kStatusOk;
    }
    if (TagOf(value) == DOUBLE_PAR)
        return TruncateToInt32(value.par.f, number) ? kStatusOk : kStatusValueRefused;
    // Reached when a String or Any row let a non-numeric tag pass the check; the union is then not
    // read as a number.
    return kStatusWrongType;
}

Herror TakeReal(const ParamRow& row, const Hcpar& value, double* number) {
    Herror status = CheckValueType(row, value);
    if (status != kStatusOk) return status;
    if (TagOf(value) == DOUBLE_PAR) {
        *number = value.par.f;
        return kStatusOk;
    }
    if (TagOf(value) == LONG_PAR) {
        *number = value.par.l;
        return kStatusOk;
    }
    return kStatusWrongType;
}

int32_t ReductionFactor(uint32_t mask) {
    // Without this return the search below would find no set bit and shift by a negative count.
    if (mask == 0) return 1;
    int32_t bit = 31;
    while ((mask & (1u << bit)) == 0) --bit;
    // Both halves of the mask give factors 2 to 17: bits 0 and 16 mean 2, bits 15 and 31 mean 17.
    // Mask 5 has highest bit 2, hence factor 4.
    return bit < 16 ? bit + 2 : bit - 14;
}

void RecomputeOutputSize(ResolutionRecord& record) {
    // Masks are not combined; a later one counts only while all earlier ones are zero.
    uint32_t mask = record.resampleMask;
    if (mask == 0) mask = record.binSumMask;
    if (mask == 0) mask = record.binAverageMask;
    if (mask == 0) mask = record.skipMask;
    int32_t factor = ReductionFactor(mask);
    // The window size must be set beforehand. A 1280 x 960 window with bin-sum mask 1 gives 640 x
    // 480; division drops any remainder. The factor is at least 1, so it never divides by zero.
    record.outputWidth = record.windowWidth / factor;
    record.outputHeight = record.windowHeight / factor;
}

int32_t BinningModeOf(const ResolutionRecord& record) {
    if (record.resampleMask != 0 || record.skipMask != 0) return words::kBinUnknown;
    if (record.binSumMask == 0 && record.binAverageMask == 0) return words::kBinNormal;
    // Only a mask of exactly 1 has a word. Bit 16 also halves the size, yet reads as Unknown, as
    // does any mix of both masks.
    if (record.binSumMask == 1 && record.binAverageMask == 0) return words::kBinSum2x;
    if (record.binSumMask == 0 && record.binAverageMask == 1) return words::kBinAverage2x;
    return words::kBinUnknown;
}

const char* Denoise3dWordFor(int32_t enable, int32_t count) {
    const ValueList& list = RowOf(ParamId::NoiseReduction3d).values;
    // Entries are taken by position, so the list must keep "disable" first and its counts
    // ascending.
    const ParamWord& off = list.words[0];
    const ParamWord& last = list.words[list.count - 1];
    const ParamWord& firstOn = list.words[1];
    // Counts start at 2, so an enabled filter with count 1 reads as "disable"; a count of 12 reads
    // as "8" below.
    if (enable == 0 || count < firstOn.code) return off.text;
    if (count >= last.code) return last.text;
    const ParamWord* word = FindCode(list, count);
    return word != nullptr ? word->text : off.text;
}
