# The filter's forms for the two video editors that render through MLT:
# Kdenlive's effect description and Shotcut's filter metadata and form,
# installed where each editor looks in the prefix's data folder.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/kdenlive/frei0r_quillon.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/kdenlive/effects)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/shotcut/quillon/meta.qml ${CMAKE_CURRENT_LIST_DIR}/shotcut/quillon/ui.qml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/shotcut/qml/filters/quillon)
