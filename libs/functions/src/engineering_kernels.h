#pragma once
// Implementations shared by the engineering sources; the table in engineering.cpp
// lists them in order.
#include "functions/engineering.h"
#include "functions/util.h"

namespace functions::engineering::kernels {
#define ENG_KERNEL(name) Value name(Args args, Ctx& ctx);
// Number bases and bit operations.
ENG_KERNEL(bin2dec) ENG_KERNEL(bin2hex) ENG_KERNEL(bin2oct) ENG_KERNEL(dec2bin) ENG_KERNEL(dec2hex)
ENG_KERNEL(dec2oct) ENG_KERNEL(hex2bin) ENG_KERNEL(hex2dec) ENG_KERNEL(hex2oct) ENG_KERNEL(oct2bin)
ENG_KERNEL(oct2dec) ENG_KERNEL(oct2hex) ENG_KERNEL(bitand_) ENG_KERNEL(bitor_) ENG_KERNEL(bitxor)
ENG_KERNEL(bitlshift) ENG_KERNEL(bitrshift)
// Units, steps and the error function.
ENG_KERNEL(convert) ENG_KERNEL(delta) ENG_KERNEL(gestep) ENG_KERNEL(erf_) ENG_KERNEL(erf_precise)
ENG_KERNEL(erfc_)
// Complex numbers.
ENG_KERNEL(complex) ENG_KERNEL(imabs) ENG_KERNEL(imaginary) ENG_KERNEL(imreal) ENG_KERNEL(imargument)
ENG_KERNEL(imconjugate) ENG_KERNEL(imcos) ENG_KERNEL(imcosh) ENG_KERNEL(imcot) ENG_KERNEL(imcsc)
ENG_KERNEL(imcsch) ENG_KERNEL(imdiv) ENG_KERNEL(imexp) ENG_KERNEL(imln) ENG_KERNEL(imlog10)
ENG_KERNEL(imlog2) ENG_KERNEL(impower) ENG_KERNEL(improduct) ENG_KERNEL(imsec) ENG_KERNEL(imsech)
ENG_KERNEL(imsin) ENG_KERNEL(imsinh) ENG_KERNEL(imsqrt) ENG_KERNEL(imsub) ENG_KERNEL(imsum) ENG_KERNEL(imtan)
// Bessel functions.
ENG_KERNEL(besselj) ENG_KERNEL(bessely) ENG_KERNEL(besseli) ENG_KERNEL(besselk)
#undef ENG_KERNEL
}  // namespace functions::engineering::kernels
