#pragma once
// The straightforward evaluation of a measurement: every seasonal series set up and evaluated
// on its own, then the albedo, column, wavelength and unit stages, each in its plainest form,
// under either set of marker rules. It is the measure of what the faster evaluation must write.

#include "evaluate/record.hpp"
#include "evaluate/run_constants.hpp"
#include "site/site_tables.hpp"

namespace o3avk::evaluate {

// One measurement from its day number as read and its ozone column.
void evaluate_reference(const site::SiteTables& site, const RunConstants& run, double day, double column, Record& out);

}  // namespace o3avk::evaluate
