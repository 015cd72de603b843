// A compiled script: a flat list of instructions for a stack machine. Control flow is jumps,
// so running a script never recurses, however deep its blocks nest. The compiler keeps the
// value stack empty between statements; every instruction knows where execution resumes when
// it fails under On Error Resume Next (the end of its statement).
#pragma once

#include "automation/Variant.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvornxml {

enum class Op : uint8_t {
  PushConst,   // a: constant index
  PushVar,     // a: variable slot
  PushRef,     // a: variable slot, pushed as a reference (by-ref argument)
  PushMissing, // an omitted optional argument
  Store,       // a: slot; pops a value (value assignment)
  SetStore,    // a: slot; pops an object or Nothing (Set)
  Pop,
  Neg,
  Not,
  Add,
  Sub,
  Mul,
  Div,
  IntDiv,
  Mod,
  Concat,
  Eq,
  Ne,
  Lt,
  Le,
  Gt,
  Ge,
  Is,
  And,
  Or,
  Jump,        // a: target
  JumpIfFalse, // a: target; pops the condition
  JumpIfTrue,  // a: target; pops the condition
  Call,        // a: member name, b: argument count, c: lookup cache; pops target and args
  PropPut,     // a: member name, b: argument count (value excluded), c: lookup cache
  Builtin,     // a: Builtin id, b: argument count
  Print,       // a: value count
  ForInit,     // a: counter slot, b: slot of limit (step at b + 1), c: exit target
  ForStep,     // a: counter slot, b: slot of limit (step at b + 1), c: loop body target
  OnErrorResumeNext,
  OnErrorGoto0,
  ErrClear,
  ErrRaise, // a: argument count (1 to 3)
  ErrProp,  // a: 0 Number, 1 Source, 2 Description
};

enum class Builtin : uint8_t {
  Len,
  Left,
  Right,
  Mid,
  InStr,
  Replace,
  UCase,
  LCase,
  Trim,
  CStr,
  CInt,
  CLng,
  CDbl,
  CDate,
  CBool,
  Hex,
  ChrW,
  AscW,
  IsObject,
  IsEmpty,
  IsNull,
  TypeName,
  Arg,
  ArgCount,
  CreateObject,
};

struct BuiltinInfo {
  const char* name; // lower case
  Builtin id;
  uint8_t minArgs, maxArgs;
};
// Every built-in function with its arity; null-terminated by name.
const BuiltinInfo* FindBuiltin(std::string_view lowerName);
const char* BuiltinName(Builtin id);

struct Instr {
  Op op;
  int32_t a = 0, b = 0, c = 0;
  int32_t line = 0;
  int32_t resume = -1; // where On Error Resume Next continues when this instruction fails
};

struct Program {
  std::vector<Instr> code;
  std::vector<automation::Variant> constants;
  std::vector<std::u16string> members; // member names of Call and PropPut
  std::vector<std::string> variables;  // variable names by slot (hidden slots are empty)
  int32_t lookupCaches = 0;
};

} // namespace kvornxml
