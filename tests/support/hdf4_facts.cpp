#include "hdf4_facts.hpp"

#include <mfhdf.h>

namespace o3avk::testing {

namespace {

// The attribute `name` of `object`: its type and its bytes.
bool attribute(int32 object, const char* name, int32& type, std::string& bytes) {
  const int32 at = SDfindattr(object, name);
  if (at == FAIL) return false;
  char found[H4_MAX_NC_NAME] = {};
  int32 count = 0;
  if (SDattrinfo(object, at, found, &type, &count) == FAIL) return false;
  bytes.assign(static_cast<std::size_t>(count * DFKNTsize(type)), '\0');
  return SDreadattr(object, at, bytes.data()) != FAIL;
}

}  // namespace

Hdf4Facts hdf4_facts(const std::filesystem::path& file) {
  Hdf4Facts facts;
  const int32 sd = SDstart(file.c_str(), DFACC_READ);
  if (sd == FAIL) return facts;
  int32 sets = 0, globals = 0, type = 0;
  SDfileinfo(sd, &sets, &globals);
  std::string bytes;
  if (attribute(sd, "DATA_TEMPLATE", type, bytes)) facts.data_template = bytes;
  facts.fill_values_in_their_types = true;
  for (int32 i = 0; i < sets; ++i) {
    const int32 set = SDselect(sd, i);
    char name[H4_MAX_NC_NAME] = {};
    int32 rank = 0, dims[H4_MAX_VAR_DIMS] = {}, set_type = 0, attributes = 0;
    SDgetinfo(set, name, &rank, dims, &set_type, &attributes);
    if (std::string(name) == "ALTITUDE.BOUNDARIES") facts.bounds_dimensions.assign(dims, dims + rank);
    if (set_type != DFNT_CHAR8)
      for (const char* a : {"VAR_FILL_VALUE", "VAR_VALID_MIN", "VAR_VALID_MAX"})
        facts.fill_values_in_their_types =
            facts.fill_values_in_their_types && attribute(set, a, type, bytes) && type == set_type;
    SDendaccess(set);
  }
  facts.read = true;
  SDend(sd);
  return facts;
}

}  // namespace o3avk::testing
