/*
 * Tests a path's ending through EndsWithIgnoringCase, so "A.GTX" has the extension ".gtx".
 */
#include "cli/common/file_extension.h"

#include "cli/common/ascii_case.h"

namespace hovra::cli {

bool HasExtension(const std::string& path, const std::string& extension) {
  return EndsWithIgnoringCase(path, extension);
}

}  // namespace hovra::cli
