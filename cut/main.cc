/*
 * Runs the cut once, reading the clock before RunCut opens its files, and returns FinishRun's
 * result as exit status.
 */
#include "common/fatal_report.h"
#include "common/in_out_res.h"
#include "cut/cut_run.h"
#include "host/host_process.h"
#include "host/this_platform_host_files.h"

int main() {
  InstallSignalHandling();
  const TimeOfDay startTime = ReadLocalTimeOfDay();
  HostFiles& host = ThisPlatformHostFiles();
  InOutRes io;
  return FinishRun(RunCut(host, io, startTime));
}
