target_sources(toolbox PRIVATE window.cpp desktop.cpp track.cpp wind_template.cpp)
