#pragma once
// Why a command failed. The text is the only form in which failures leave the engine.
#include <string>
#include <utility>

namespace engine {

struct EngineError {
  enum class Kind : unsigned char { UnknownCommand, Unavailable, InvalidParams, NoWorkbook, Message, Internal };

  Kind kind = Kind::Message;
  std::string subject;  // the command identifier or the parameter at fault
  std::string message;  // reason, message or failure text

  static EngineError unknown_command(std::string id) { return {Kind::UnknownCommand, std::move(id), {}}; }
  static EngineError unavailable(std::string id, std::string reason) {
    return {Kind::Unavailable, std::move(id), std::move(reason)};
  }
  static EngineError invalid_params(std::string subject, std::string message) {
    return {Kind::InvalidParams, std::move(subject), std::move(message)};
  }
  static EngineError no_workbook() { return {Kind::NoWorkbook, {}, {}}; }
  static EngineError msg(std::string message) { return {Kind::Message, {}, std::move(message)}; }
  static EngineError internal(std::string id, std::string failure) {
    return {Kind::Internal, std::move(id), std::move(failure)};
  }

  std::string text() const;
  friend bool operator==(const EngineError&, const EngineError&) = default;
};

}  // namespace engine
