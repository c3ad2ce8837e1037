// The effect's Geometrics transform for the command that runs: built on the
// first ask from the Geometrics values of the shell's active key frame (ids
// 1, 2, 4, 5, 9, 10, 7, 8, 6, ...) over the bounds of the current output
// (the frame without one), and kept until the command ends (the shell's
// end-of-call step forgets it), so that every ask of one command gets the
// same object whatever its argument.
//
// With useOutputWidth the width of the current output is the reference
// width (the Z anchor's amount); otherwise 0, as the host's Geometrics pass
// builds its transform.
#pragma once
#include "XPlatform/Classes/PixelDepth.h"

KIV_BEGIN_DEPTH

class FilterShell;
class Matrix4;

Matrix4& GetGeometry(FilterShell& shell, bool useOutputWidth);
// Drops the shell's transform (end of a command, or the shell going away).
void ForgetGeometry(const FilterShell& shell);

KIV_END_DEPTH
