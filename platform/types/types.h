// Basic toolbox types, sized as the program expects them.
#pragma once

#include <cstddef>
#include <cstdint>

typedef unsigned char Boolean;  // one byte: 0 false, nonzero true
typedef uint8_t UInt8;
typedef int8_t SInt8;
typedef uint16_t UInt16;
typedef int16_t SInt16;
typedef uint32_t UInt32;
typedef int32_t SInt32;
typedef int64_t SInt64;
typedef uint64_t UInt64;

typedef UInt32 OSType;     // four characters, big-endian value: 'quit' == 0x71756974
typedef UInt32 FourCharCode;
typedef UInt32 ResType;
typedef SInt16 OSErr;
typedef SInt32 OSStatus;
typedef SInt32 Fixed;      // 16.16
typedef long Size;         // byte counts; 64-bit on this platform
typedef char* Ptr;
typedef Ptr* Handle;
typedef unsigned char Str255[256];
typedef unsigned char Str63[64];
typedef unsigned char Str31[32];
typedef unsigned char* StringPtr;
typedef const unsigned char* ConstStr255Param;
typedef SInt16 ResID;
typedef UInt32 URefCon;
typedef long SRefCon;

// Four-character code from a string literal of exactly four characters.
constexpr OSType FOUR_CC(const char (&s)[5]) {
  return (OSType(UInt8(s[0])) << 24) | (OSType(UInt8(s[1])) << 16) | (OSType(UInt8(s[2])) << 8) |
         OSType(UInt8(s[3]));
}

enum : OSErr {
  noErr = 0,
  paramErr = -50,
  memFullErr = -108,
  nilHandleErr = -109,
  fnfErr = -43,
  ioErr = -36,
  eofErr = -39,
  userCanceledErr = -128,
  resNotFound = -192,
  errAEEventNotHandled = -1708,
  errAECoercionFail = -1700,
  errAEDescNotFound = -1701,
  errAEIllegalIndex = -1719,
  errAEWrongDataType = -1703,
  gestaltUndefSelectorErr = -5551,
  noCodecErr = -8961,
  codecBadDataErr = -8969,
  cantFindHandler = -2003,
  invalidImageIndexErr = -2033,
};

struct Rect {
  SInt16 top;
  SInt16 left;
  SInt16 bottom;
  SInt16 right;
};

struct Point {
  SInt16 v;
  SInt16 h;
};

static_assert(sizeof(Boolean) == 1);
static_assert(sizeof(Rect) == 8);
static_assert(sizeof(Point) == 4);
static_assert(sizeof(OSErr) == 2 && sizeof(OSStatus) == 4 && sizeof(Fixed) == 4);
