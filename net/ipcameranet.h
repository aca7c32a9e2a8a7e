#pragma once
// Gives the network camera of the video library its sockets.
void LNetRegisterIPCamera();
