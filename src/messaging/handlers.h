// Every message family's handlers on one dispatcher: the program, the unit
// tests and the fuzz targets all receive through the same set.
#pragma once

namespace corvatel {

class Dispatcher;

void installMessageHandlers(Dispatcher& dispatcher);

}  // namespace corvatel
