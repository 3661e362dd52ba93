verimo_fuzz(fuzz_png_write fuzz_png_write.cpp toolbox)
