/*
 * Installs signal handling before the scan opens any file, then returns FinishRun's result as exit
 * status.
 */
#include "common/fatal_report.h"
#include "common/in_out_res.h"
#include "host/host_process.h"
#include "host/this_platform_host_files.h"
#include "scan/scan_run.h"

int main() {
  InstallSignalHandling();
  HostFiles& host = ThisPlatformHostFiles();
  InOutRes io;
  return FinishRun(RunScan(host, io));
}
