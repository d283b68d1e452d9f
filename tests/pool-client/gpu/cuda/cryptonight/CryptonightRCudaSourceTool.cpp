// Writes the CUDA CryptonightR source of one height, so that a test can build that exact text
// for the processor: cryptonight_r_cuda_source <height> <output file>.

#include "gpu/cuda/cryptonight/CryptonightRCuda.h"

#include <cstdlib>
#include <fstream>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: cryptonight_r_cuda_source <height> <output file>\n";
        return 2;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << cn_cuda::programSource(std::strtoull(argv[1], nullptr, 10));
    return out.good() ? 0 : 1;
}
