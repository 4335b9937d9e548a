// The processor-load monitor: a thread sampling system idle time every 500 ms.
#pragma once

namespace vireo {

int StartCpuMonitor();
void StopCpuMonitor();
// Last measured load in percent (0 until measured).
int CpuLoad();

}  // namespace vireo
