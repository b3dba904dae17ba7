#include "app/demo.h"

void DemoStartUp(SoundDevice*) {}
void DemoCheckKeys(DemoKeyFlags*) {}
void DemoTearDown() {}
