// Capture-device choice and output file names.
#include "app/maindialog.h"

int MainDialog::GetVideoCaptureDeviceType(LVideoCaptureDevice const&) const { return 0; }
int MainDialog::GetVideoCaptureDeviceType(LVideoCaptureDevice&, int) const { return 0; }
int MainDialog::GetVideoCaptureDeviceTypeFromSettings(LVideoCaptureDevice&) { return 0; }
