#pragma once
// Which side of the line sent a frame or a run of bytes.

enum LineDirection { DIRECTION_UNKNOWN, HOST_TO_MODULE, MODULE_TO_HOST };
