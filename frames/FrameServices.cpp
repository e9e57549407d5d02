/*
 * Binds the given or process-wide abstraction and hands the classifier the Score member, which is
 * declared, and so built, before ESC.
 */
#include "frames/FrameServices.h"

#include "vmr/HqPatientAbstractions.h"

namespace orvex {

TFrameServices::TFrameServices(TPatientAbstraction* abstraction)
    : Abstraction(abstraction ? *abstraction : PatientAbstraction()), ESC(Score) {
  Score.Region = 1;
  Score.HDLRule = 1;
}

}  // namespace orvex
