// The fuzz targets of fuzz/, compiled in as plain functions (renamed, without
// their drivers' main) so that the robustness tests can call both.
#define VERIMO_FUZZ_NO_MAIN
#define LLVMFuzzerTestOneInput FuzzWfdbHeader
#include "../../fuzz/fuzz_wfdb_header.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput FuzzDocumentCsv
#include "../../fuzz/fuzz_document_csv.cpp"
#undef LLVMFuzzerTestOneInput
#define LLVMFuzzerTestOneInput FuzzWfdbRecord
#include "../../fuzz/fuzz_wfdb_record.cpp"
#undef LLVMFuzzerTestOneInput
