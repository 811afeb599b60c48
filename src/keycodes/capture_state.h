// State of the physical-key capture, shared by the handler and the key reader.
#pragma once

struct CaptureState {};
