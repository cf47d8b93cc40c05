// The vexel3d title (frei0r.quillon) in Shotcut's list of video filters.
import QtQuick 2.0
import org.shotcut.qml 1.0

Metadata {
    type: Metadata.Filter
    name: qsTr("3D Title (vexel3d)")
    keywords: qsTr('text title 3d animated fly', 'search keywords for the 3D Title video filter') + ' vexel3d quillon'
    objectName: 'quillon'
    mlt_service: 'frei0r.quillon'
    qml: 'ui.qml'

    keyframes {
        parameters: [
            Parameter {
                name: qsTr('Size')
                property: 'size'
                minimum: 0.005
                maximum: 1
            }
        ]
    }
}
