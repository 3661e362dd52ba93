verimo_fuzz(fuzz_picture fuzz_picture.cpp toolbox)
