// Vildra Desktop's process entry.
#include "src/main/run_shipped_application.hpp"

int main() { vildra::desktop::run_shipped_application(); }
