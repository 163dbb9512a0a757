#pragma once
// The five finger operations by name, as the runner starts them and the flows run them.

enum OperationKind : int {
    NoOperation = 0,
    HostEnroll = 1,
    HostCapture = 2,
    ModuleEnroll = 3,
    ModuleVerify = 4,
    ModuleIdentify = 5,
};
