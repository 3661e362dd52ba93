verimo_fuzz(fuzz_edf fuzz_edf.cpp kymodoc)
