// The program's start-up and exit handler.
#pragma once

// No user interface and no video ("-console").
extern int console_mode;
// Tune-player mode ("-melodex").
extern int melodex_mode;

int main_program(int argc, char **argv);
void main_exit(void);
