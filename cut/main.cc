#include "common/fatal_report.h"
#include "common/host_process.h"
#include "common/in_out_res.h"
#include "common/this_platform_host_files.h"
#include "cut/cut_run.h"

int main() {
  InstallSignalHandling();
  const TimeOfDay startTime = ReadLocalTimeOfDay();
  HostFiles& host = ThisPlatformHostFiles();
  InOutRes io;
  return FinishRun(RunCut(host, io, startTime));
}
