#include "common/fatal_report.h"
#include "common/host_process.h"
#include "common/in_out_res.h"
#include "common/posix_host_files.h"
#include "cut/cut_run.h"

int main() {
  InstallSignalHandling();
  const TimeOfDay startTime = ReadLocalTimeOfDay();
  PosixHostFiles host;
  InOutRes io;
  return FinishRun(RunCut(host, io, startTime));
}
