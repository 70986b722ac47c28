#include "common/fatal_report.h"
#include "common/host_process.h"
#include "common/in_out_res.h"
#include "common/this_platform_host_files.h"
#include "scan/scan_run.h"

int main() {
  InstallSignalHandling();
  HostFiles& host = ThisPlatformHostFiles();
  InOutRes io;
  return FinishRun(RunScan(host, io));
}
