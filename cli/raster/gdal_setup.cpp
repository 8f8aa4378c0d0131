/*
 * Registers GDAL's drivers and sets its options on the first call of UseGdal only, through a
 * static that C++ initialises once even when threads race; GdalMessage appends GDAL's last error
 * to a text.
 */
#include "cli/raster/gdal_setup.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>

namespace hovra::cli {

void UseGdal() {
  static const bool ready = [] {
    GDALAllRegister();
    CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
    CPLSetErrorHandler(CPLQuietErrorHandler);
    return true;
  }();
  (void)ready;
}

std::string GdalMessage(const std::string& what) {
  const char* message = CPLGetLastErrorMsg();
  return message != nullptr && message[0] != '\0' ? what + ": " + message : what;
}

}  // namespace hovra::cli
