target_sources(toolbox PRIVATE support.cpp input.cpp queue.cpp carbon.cpp)
