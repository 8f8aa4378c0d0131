// GDAL as the command line uses it: its drivers registered once, no sidecar
// files of its own (.aux.xml), and its messages kept from the terminal, so
// that they reach the user through the tool's own.
#pragma once

#include <string>

namespace hovra::cli {

// Readies GDAL; every use of it calls this first.
void UseGdal();

// `what`, with GDAL's last message after it when there is one.
std::string GdalMessage(const std::string& what);

}  // namespace hovra::cli
