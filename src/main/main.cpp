// Vildra Desktop's process entry.
#include "src/main/run_application.hpp"

int main()
{
    vildra::desktop::run_application();
}
