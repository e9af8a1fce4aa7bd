// Program entry: everything happens in main_program.
#include "main.h"

int main(int argc, char **argv) {
    return main_program(argc, argv);
}
