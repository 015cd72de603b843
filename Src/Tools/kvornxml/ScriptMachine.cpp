// The virtual machine of the script host: runs a compiled program, one instruction at a time,
// reaching objects only through IDispatch; errors follow the script's own error handling.
#include "ScriptMachine.h"

#include "ScriptBuiltins.h"
#include "ScriptCompiler.h"
#include "ScriptHost.h"
#include "ScriptValues.h"

#include "automation/Error.h"
#include "automation/Text.h"
#include "automation/TypeInfo.h"
#include "automation/Unknown.h"

#include <cstdio>
#include <new>
#include <ostream>

namespace kvornxml {
namespace {

using automation::DispId;
using automation::HRESULT;
using automation::IDispatch;
using automation::TypeInfo;

// Saves a GetIDsOfNames call when a call site meets the same type again. An instruction picks its
// entry by operand c. The check compares the type but not the name, so instructions may share an
// entry only if they use the same member name.
struct LookupCache {
  const TypeInfo* type = nullptr;
  DispId id = automation::DISPID_UNKNOWN;
};

// What the script reads as Err.Number, Err.Source and Err.Description. Only handle fills it, and
// only under On Error Resume Next; a later statement that succeeds leaves it as it is.
struct ErrState {
  int32_t number = 0;
  std::u16string source;
  std::u16string description;
};

std::u16string quoted(const std::u16string& name) {
  return u"'" + name + u"'";
}

// Turns a failed Invoke status into a thrown automation::Error. Every case throws, which is why
// none ends in a break.
[[noreturn]] void raiseFromStatus(HRESULT hr, automation::ExcepInfo& ex, const std::u16string& m) {
  switch (hr) {
  case automation::DISP_E_EXCEPTION: {
    // An object that reports an exception without a number gets the status itself as its error
    // number.
    int32_t number = ex.number != 0 ? ex.number : hr;
    std::u16string description = ex.description;
    // The description comes from the first source that has one: the object, the standard text for
    // the number, then a sentence built from the member name, such as "'Query' failed".
    if (description.empty())
      description = std::u16string(automation::StandardDescription(number));
    if (description.empty())
      description = quoted(m) + u" failed";
    throw automation::Error(number, ex.source.empty() ? std::u16string(kHostSource) : ex.source,
                            std::move(description));
  }
  // The name has already been resolved when Invoke runs, so this is a refusal of the call itself.
  // It gets the same number, 438, as a failed name lookup in invoke.
  case automation::DISP_E_UNKNOWNNAME:
  case automation::DISP_E_MEMBERNOTFOUND:
    RaiseHost(438, u"Object doesn't support this property or method: " + quoted(m));
  case automation::DISP_E_BADPARAMCOUNT:
  case automation::DISP_E_PARAMNOTOPTIONAL:
    RaiseHost(450, u"Wrong number of arguments or invalid property assignment: " + quoted(m));
  case automation::DISP_E_TYPEMISMATCH:
    RaiseHost(automation::kErrTypeMismatch, u"Type mismatch in the arguments of " + quoted(m));
  case automation::DISP_E_OVERFLOW:
    RaiseHost(automation::kErrOverflow, u"Overflow in the arguments of " + quoted(m));
  // Any other status stays the error number, so a script can compare Err.Number with the HRESULT
  // the object returned.
  default:
    RaiseHost(hr,
              quoted(m) + u" failed with status " + automation::AsciiToUtf16(ErrorNumberText(hr)));
  }
}

// The state of a single run. execute fetches instructions, step carries each one out and returns
// the next position or throws, and handle decides whether a thrown error ends the run. Program and
// run settings are held by reference and must outlive the machine.
class Machine {
public:
  Machine(const Program& prog, const ScriptRun& run)
      : prog_(prog), run_(run), vars_(prog.variables.size()),
        caches_(static_cast<size_t>(prog.lookupCaches)) {
    stack_.reserve(64);
  }

  int execute() {
    const std::vector<Instr>& code = prog_.code;
    size_t pc = 0;
    uint64_t steps = 0;
    while (pc < code.size()) {
      const Instr& in = code[pc];
      // With maxSteps 3, three instructions run and the fourth is stopped before it starts. This
      // returns directly instead of going through handle, so On Error Resume Next cannot keep a
      // script running past its limit.
      if (run_.maxSteps && ++steps > run_.maxSteps) {
        run_.out->flush();
        *run_.err << run_.name << ":" << in.line << ": stopped after " << run_.maxSteps
                  << " steps\n";
        return kScriptError;
      }
      try {
        pc = step(in, pc);
      } catch (const automation::Error& e) {
        // When handle accepts the error, the rest of the failed statement is skipped by continuing
        // at the instruction's resume position.
        if (!handle(e.Number(), e.Source(), e.Description(), in))
          return kScriptError;
        pc = static_cast<size_t>(in.resume);
      } catch (const std::bad_alloc&) {
        // A failed allocation becomes error 7, so the script's own error handling applies to it as
        // to any other error.
        if (!handle(7, kHostSource, u"Out of memory", in))
          return kScriptError;
        pc = static_cast<size_t>(in.resume);
      }
    }
    run_.out->flush();
    return kScriptOk;
  }

private:
  // Returns true when the script goes on after the error, false when the error was reported and
  // the run must end.
  bool handle(int32_t number, const std::u16string& source, const std::u16string& description,
              const Instr& in) {
    // An error can leave operands behind: in 1 + a / 0 the division fails with the 1 still below
    // its operands. Statements start with an empty stack, so the resume position needs it cleared.
    stack_.clear();
    if (resumeNext_) {
      err_.number = number;
      err_.source = source.empty() ? std::u16string(kHostSource) : source;
      err_.description = description;
      return true;
    }
    // Printed text is flushed first so that it comes before the report when both streams go to the
    // same place.
    run_.out->flush();
    *run_.err << run_.name << ":" << in.line << ": error " << ErrorNumberText(number) << " in "
              << DiagnosticLine(source.empty() ? std::u16string(kHostSource) : source) << ": "
              << DiagnosticLine(description) << "\n";
    run_.err->flush();
    return false;
  }

  Variant pop() {
    Variant v = std::move(stack_.back());
    stack_.pop_back();
    return v;
  }

  // The left operand lies below the right one, so 7 - 2 calls f(7, 2). Both are read in place and
  // the right one is dropped only once the result exists.
  template <class F> void binary(F f) {
    Variant r = f(stack_[stack_.size() - 2], stack_.back());
    stack_.pop_back();
    stack_.back() = std::move(r);
  }

  // A Null on either side makes the result Null whatever the test, so Null <> 1 is Null, not True,
  // and a condition takes it as False.
  void compare(bool (*test)(Order)) {
    Order o = Compare(stack_[stack_.size() - 2], stack_.back());
    stack_.pop_back();
    stack_.back() = o == Order::Unknown ? Variant::Null() : Variant(test(o));
  }

  // Calls or assigns a member. The arguments are passed in the order they were pushed, and for an
  // assignment count includes the assigned value.
  Variant invoke(const Variant& targetValue, const std::u16string& member, Variant* args,
                 uint32_t count, uint16_t kind, LookupCache& cache) {
    const Variant& target = targetValue.Deref();
    if (!target.IsObject())
      RaiseHost(424, u"Object required: " + quoted(member) + u" needs an object, not " +
                         automation::TypeName(target));
    // Nothing passes the IsObject test above as an object value with a null pointer, so it needs
    // its own check and message.
    IDispatch* object = target.AsObject();
    if (!object)
      RaiseHost(automation::kErrObjectNotSet, u"Object variable or With block variable not set: " +
                                                  quoted(member) + u" was used on Nothing");
    // Dispatch ids are a property of the type: remember the last one for this call site.
    const TypeInfo* type = nullptr;
    // Without type information the id is looked up on each call, because a null type never matches
    // the cache.
    if (automation::Failed(object->GetTypeInfo(0, &type)))
      type = nullptr;
    DispId id;
    if (type && cache.type == type) {
      id = cache.id;
    } else {
      std::u16string_view name = member;
      HRESULT hr = object->GetIDsOfNames(&name, 1, &id);
      if (automation::Failed(hr))
        RaiseHost(438, u"Object doesn't support this property or method: " + quoted(member));
      cache.type = type;
      cache.id = id;
    }
    automation::DispParams params{args, count};
    Variant result;
    automation::ExcepInfo ex;
    uint32_t argErr = 0;
    HRESULT hr = object->Invoke(id, kind, params, &result, &ex, &argErr);
    if (automation::Failed(hr))
      raiseFromStatus(hr, ex, member);
    return result;
  }

  // The limit is inclusive in both directions: with step -1 and limit 1, counter 1 continues and 0
  // stops. A step of 0 is tested like a positive one.
  static bool continues(const Variant& counter, const Variant& limit, const Variant& step) {
    Order s = Compare(step, Variant(int16_t{0}));
    Order o = Compare(counter, limit);
    return s == Order::Less ? o != Order::Less : o != Order::Greater;
  }

  // Prepares a For operand: a text becomes a Double, Empty becomes 0, and other numeric values
  // keep their type. Null and objects are refused.
  static Variant loopNumber(Variant v, const char* what) {
    const Variant& d = v.Deref();
    if (d.Type() == automation::VarType::String)
      return Variant(d.ToDouble());
    if (!IsNumeric(d))
      RaiseHost(automation::kErrTypeMismatch,
                u"Type mismatch: the " + automation::AsciiToUtf16(what) + u" of For is a " +
                    automation::TypeName(d) + u", not a number");
    return d.IsEmpty() ? Variant(int16_t{0}) : Variant(d);
  }

  size_t step(const Instr& in, size_t pc) {
    switch (in.op) {
    case Op::PushConst:
      stack_.push_back(prog_.constants[in.a]);
      break;
    case Op::PushVar:
      stack_.push_back(vars_[in.a]);
      break;
    case Op::PushRef:
      // The reference points into vars_, which is sized once in the constructor, so it stays valid
      // while the stack grows.
      stack_.push_back(Variant::RefTo(&vars_[in.a]));
      break;
    case Op::PushMissing:
      stack_.push_back(Variant::Missing());
      break;
    case Op::Store: {
      // v may refer to the stack entry itself, so it is copied into the variable before the pop.
      const Variant& v = stack_.back().Deref();
      if (v.IsObject())
        RaiseHost(438, u"Object doesn't support this property or method: use Set to assign "
                       u"an object to " +
                           quoted(automation::FromUtf8(prog_.variables[in.a])));
      vars_[in.a] = v;
      stack_.pop_back();
      break;
    }
    case Op::SetStore: {
      const Variant& v = stack_.back().Deref();
      if (!v.IsObject())
        RaiseHost(424, u"Object required: Set needs an object or Nothing, not " +
                           automation::TypeName(v));
      vars_[in.a] = v;
      stack_.pop_back();
      break;
    }
    case Op::Pop:
      stack_.pop_back();
      break;
    case Op::Neg:
      stack_.back() = Negate(stack_.back());
      break;
    case Op::Not:
      stack_.back() = LogicalNot(stack_.back());
      break;
    case Op::Add:
      binary(Add);
      break;
    case Op::Sub:
      binary(Subtract);
      break;
    case Op::Mul:
      binary(Multiply);
      break;
    case Op::Div:
      binary(Divide);
      break;
    case Op::IntDiv:
      binary(IntegerDivide);
      break;
    case Op::Mod:
      binary(Modulo);
      break;
    case Op::Concat:
      binary(Concatenate);
      break;
    case Op::And:
      binary(LogicalAnd);
      break;
    case Op::Or:
      binary(LogicalOr);
      break;
    case Op::Eq:
      compare([](Order o) { return o == Order::Equal; });
      break;
    case Op::Ne:
      compare([](Order o) { return o != Order::Equal; });
      break;
    case Op::Lt:
      compare([](Order o) { return o == Order::Less; });
      break;
    case Op::Le:
      compare([](Order o) { return o != Order::Greater; });
      break;
    case Op::Gt:
      compare([](Order o) { return o == Order::Greater; });
      break;
    case Op::Ge:
      compare([](Order o) { return o != Order::Less; });
      break;
    case Op::Is: {
      bool same = SameObject(stack_[stack_.size() - 2], stack_.back());
      stack_.pop_back();
      stack_.back() = Variant(same);
      break;
    }
    case Op::Jump:
      return static_cast<size_t>(in.a);
    case Op::JumpIfFalse:
    case Op::JumpIfTrue: {
      bool t = Truth(stack_.back());
      stack_.pop_back();
      // One test serves both instructions: the jump is taken when the condition equals the value
      // the instruction waits for.
      if (t == (in.op == Op::JumpIfTrue))
        return static_cast<size_t>(in.a);
      break;
    }
    case Op::Call: {
      uint32_t n = static_cast<uint32_t>(in.b);
      // The target lies directly below its arguments. With n = 2 the top of the stack is target,
      // first, second; with n = 0, args - 1 is the top entry. These pointers hold only until the
      // next push.
      Variant* args = stack_.data() + stack_.size() - n;
      Variant result =
          invoke(*(args - 1), prog_.members[in.a], args, n,
                 automation::INVOKE_FUNC | automation::INVOKE_PROPERTYGET, caches_[in.c]);
      stack_.resize(stack_.size() - n - 1);
      stack_.push_back(std::move(result));
      break;
    }
    case Op::PropPut: {
      // An assignment with one index has b = 1, so n = 2: the index, then the value.
      uint32_t n = static_cast<uint32_t>(in.b) + 1; // the value is the last argument
      Variant* args = stack_.data() + stack_.size() - n;
      invoke(*(args - 1), prog_.members[in.a], args, n, automation::INVOKE_PROPERTYPUT,
             caches_[in.c]);
      stack_.resize(stack_.size() - n - 1);
      break;
    }
    case Op::Builtin: {
      size_t n = static_cast<size_t>(in.b);
      Variant result = CallBuiltin(static_cast<Builtin>(in.a), stack_.data() + stack_.size() - n,
                                   in.b, run_.args);
      stack_.resize(stack_.size() - n);
      stack_.push_back(std::move(result));
      break;
    }
    case Op::Print: {
      size_t n = static_cast<size_t>(in.a);
      std::u16string line;
      for (size_t i = stack_.size() - n; i < stack_.size(); ++i) {
        if (i != stack_.size() - n)
          line += u' ';
        line += PrintText(stack_[i]);
      }
      // The whole line is converted before anything is written, so a failing conversion prints no
      // partial line.
      std::string bytes = automation::ToUtf8(line);
      stack_.resize(stack_.size() - n);
      bytes += '\n';
      run_.out->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      break;
    }
    case Op::ForInit: {
      // The operands were pushed as start, end, step and so come off in reverse. All three are
      // converted before a variable is written, so a type mismatch leaves the counter unchanged.
      Variant step = loopNumber(pop(), "step");
      Variant limit = loopNumber(pop(), "end value");
      Variant start = loopNumber(pop(), "start value");
      vars_[in.b] = std::move(limit);
      vars_[in.b + 1] = std::move(step);
      vars_[in.a] = std::move(start);
      // For i = 5 To 1 with step 1 skips the body, and i keeps the value 5.
      if (!continues(vars_[in.a], vars_[in.b], vars_[in.b + 1]))
        return static_cast<size_t>(in.c);
      break;
    }
    case Op::ForStep: {
      // The counter is read back from its variable, so a change made in the body counts. After For
      // i = 1 To 3 runs out, i is 4.
      vars_[in.a] = Add(vars_[in.a], vars_[in.b + 1]);
      if (continues(vars_[in.a], vars_[in.b], vars_[in.b + 1]))
        return static_cast<size_t>(in.c);
      break;
    }
    case Op::OnErrorResumeNext:
      resumeNext_ = true;
      err_ = {};
      break;
    case Op::OnErrorGoto0:
      resumeNext_ = false;
      err_ = {};
      break;
    case Op::ErrClear:
      err_ = {};
      break;
    case Op::ErrRaise: {
      size_t n = static_cast<size_t>(in.a);
      Variant* a = stack_.data() + stack_.size() - n;
      int32_t number = a[0].ToLong();
      if (number == 0)
        RaiseHost(automation::kErrInvalidArgument,
                  u"Invalid procedure call or argument: Err.Raise needs an error number other "
                  u"than 0");
      // A source or description left out (an empty position) takes its default.
      const bool hasSource = n > 1 && !a[1].IsMissing();
      const bool hasDescription = n > 2 && !a[2].IsMissing();
      std::u16string source = hasSource ? a[1].ToString() : std::u16string(kHostSource);
      std::u16string description;
      if (hasDescription)
        description = a[2].ToString();
      else
        description = std::u16string(automation::StandardDescription(number));
      // Only a defaulted description gets this text; an empty one passed by the script stays
      // empty.
      if (description.empty() && !hasDescription)
        description = u"Application-defined or object-defined error";
      stack_.resize(stack_.size() - n);
      // The error is caught in execute like any other, so under On Error Resume Next it fills Err
      // and the script continues.
      throw automation::Error(number, std::move(source), std::move(description));
    }
    case Op::ErrProp:
      if (in.a == 0)
        stack_.push_back(Variant(err_.number));
      else
        stack_.push_back(Variant(in.a == 1 ? err_.source : err_.description));
      break;
    }
    return pc + 1;
  }

  const Program& prog_;
  const ScriptRun& run_;
  std::vector<Variant> vars_;
  std::vector<Variant> stack_;
  std::vector<LookupCache> caches_;
  ErrState err_;
  bool resumeNext_ = false;
};

} // namespace

int RunOnMachine(const Program& program, const ScriptRun& run) {
  return Machine(program, run).execute();
}

} // namespace kvornxml
