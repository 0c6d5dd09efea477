// Program entry: locale, options, console, the chat run, and back.
#include <clocale>
#include <string_view>
#include <vector>

#include "app/application.h"
#include "console/output.h"
#include "platform/control_signals.h"

int main(int argc, char** argv) {
  using namespace corvatel;
  std::setlocale(LC_ALL, "");
  // Before any thread exists, so every thread inherits the blocked set.
  if (const Status blocked = blockControlSignals(); !blocked.ok()) {
    // Without it a control signal would end the process with the terminal left raw.
    printLine("Unable to block the control signals, error %d.", blocked.errnoValue());
    return Application::kExitFailure;
  }

  Application& app = application();
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  if (!parseOptions(arguments, app.options)) return Application::kExitOk;
  if (!openConsole().ok()) return Application::kExitFailure;
  const int result = app.run();
  // A control signal handled meanwhile ends the process itself, with its own exit code.
  app.claimProcessEnd();
  closeConsole();
  return result;
}
