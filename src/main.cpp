/*
 * Limits retained heap memory before the shell starts, then returns its result.
 */
#include "infra/heap_memory.h"
#include "shell/run.h"

int main(int argc, char** argv)
{
    velmora::infra::limit_retained_heap_memory();
    return velmora::shell::run(argc, argv);
}
