// The settings engine's parts that save and load use beside applying a file: the camera's
// read-write parameters with what they read, a file checked against them, and its warnings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/Commands.h"
#include "core/SettingsFile.h"
#include "core/Status.h"
#include "core/Values.h"
#include "model/Apply.h"

namespace kbacq {

// One read-write parameter of the open camera, with what it reads now.
struct CameraParam {
    ParamSchema schema;
    Herror readStatus = kStatusUnknownParam;
    Value now;
};

// The camera's read-write parameters; a failed query is reported and its status answered.
Herror DescribeCamera(const std::string& iface, int32_t handle, std::vector<CameraParam>* params);
// Checks `pending` against the open camera; false, reported with the file's places (or put in
// `outcome` when given), when it does not pass.
bool CheckSettings(const PendingSettings& pending, const std::vector<CameraParam>& params,
                   Settings* settings, SettingsOutcome* outcome = nullptr);
// "path:LINE:COLUMN: warning: ..." for each of the file's warnings.
void ReportWarnings(const std::string& path, const Settings& settings);
// The camera's name: the device name without a network camera's address.
std::string ModelOf(const std::string& device);
const Setting* FindSetting(const Settings& settings, const char* name);
// The parameter's schema among `params` (an empty one when the camera has none such).
const ParamSchema& SchemaFor(const std::vector<CameraParam>& params, const Setting& setting);
// The region a file's values are applied in: the file's preset, or a custom region when it names
// none, which its size and offsets then build; the file's binning, else the camera's.
model::RegionContext FileRegion(const Settings& settings, int32_t handle);

}  // namespace kbacq
