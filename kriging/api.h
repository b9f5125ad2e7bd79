// Marks the library's exported procedures; everything else is hidden.
#ifndef KRIGEVAL_API_H
#define KRIGEVAL_API_H
#define KRIGEVAL_API extern "C" __attribute__((visibility("default")))
#endif
