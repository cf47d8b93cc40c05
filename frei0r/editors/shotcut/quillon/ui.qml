// The form of the vexel3d title (frei0r.quillon) in Shotcut: the settings
// file, the title text, the font and size, the timing and the motion. Every
// control writes one of the filter's parameters under its own name; the
// table below is what each control offers, and the test suite checks it
// against the filter's parameter list.
import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Dialogs 1.2
import QtQuick.Layouts 1.12
import Shotcut.Controls 1.0 as Shotcut
import org.shotcut.qml 1.0 as Shotcut

Item {
    id: root

    // BEGIN PARAMETERS
    readonly property var parameterTable: [
        {"name": "settings", "kind": "text", "initial": ""},
        {"name": "time-unit", "kind": "number", "minimum": 1, "maximum": 1, "initial": 1},
        {"name": "start", "kind": "text", "minimum": 0, "maximum": 3600, "initial": "0"},
        {"name": "length", "kind": "text", "initial": ""},
        {"name": "frame-rate", "kind": "text", "choices": ["25", "50", "24", "24000/1001", "30", "30000/1001", "60", "60000/1001"], "initial": "25"},
        {"name": "field-order", "kind": "text", "choices": ["progressive", "tff", "bff"], "initial": "progressive"},
        {"name": "title", "kind": "text", "initial": ""},
        {"name": "font", "kind": "text", "initial": ""},
        {"name": "size", "kind": "number", "minimum": 0.005, "maximum": 1, "initial": 0.5},
        {"name": "fly-in", "kind": "text", "choices": ["", "none", "from-left", "from-right", "from-top", "from-bottom", "from-top-left", "from-top-right", "from-bottom-left", "from-bottom-right"], "initial": ""},
        {"name": "fly-in-duration", "kind": "text", "initial": ""},
        {"name": "fly-out", "kind": "text", "choices": ["", "none", "to-left", "to-right", "to-top", "to-bottom", "to-top-left", "to-top-right", "to-bottom-left", "to-bottom-right"], "initial": ""},
        {"name": "fly-out-duration", "kind": "text", "initial": ""},
        {"name": "spin", "kind": "text", "choices": ["", "none", "x", "y", "z", "xy", "yz", "xz", "xyz"], "initial": ""},
        {"name": "fade-in", "kind": "text", "initial": ""},
        {"name": "fade-out", "kind": "text", "initial": ""},
        {"name": "bevel", "kind": "text", "initial": ""},
        {"name": "outline", "kind": "text", "initial": ""}
    ]
    // END PARAMETERS
    readonly property var directionNames: ({
        "": qsTr('As in the settings'), "none": qsTr('None'),
        "from-left": qsTr('From the left'), "from-right": qsTr('From the right'),
        "from-top": qsTr('From the top'), "from-bottom": qsTr('From the bottom'),
        "from-top-left": qsTr('From the top left'), "from-top-right": qsTr('From the top right'),
        "from-bottom-left": qsTr('From the bottom left'), "from-bottom-right": qsTr('From the bottom right'),
        "to-left": qsTr('To the left'), "to-right": qsTr('To the right'),
        "to-top": qsTr('To the top'), "to-bottom": qsTr('To the bottom'),
        "to-top-left": qsTr('To the top left'), "to-top-right": qsTr('To the top right'),
        "to-bottom-left": qsTr('To the bottom left'), "to-bottom-right": qsTr('To the bottom right'),
        "x": 'X', "y": 'Y', "z": 'Z', "xy": 'X, Y', "yz": 'Y, Z', "xz": 'X, Z', "xyz": 'X, Y, Z',
        "progressive": qsTr('Progressive'), "tff": qsTr('Interlaced, top field first'),
        "bff": qsTr('Interlaced, bottom field first')
    })
    property url settingsOpenPath: 'file:///' + settings.openPath

    signal fileOpened(string path)

    function entry(name) {
        for (var i = 0; i < parameterTable.length; ++i)
            if (parameterTable[i].name === name)
                return parameterTable[i];
        return null;
    }

    function choiceNames(name) {
        var names = [];
        var choices = entry(name).choices;
        for (var i = 0; i < choices.length; ++i)
            names.push(directionNames[choices[i]] !== undefined ? directionNames[choices[i]] : choices[i]);
        return names;
    }

    // The project's frame rate as the filter takes it.
    function projectRate() {
        var rates = entry('frame-rate').choices;
        for (var i = 0; i < rates.length; ++i)
            if (Math.abs(eval(rates[i]) - profile.fps) < 0.001)
                return rates[i];
        return String(profile.fps);
    }

    function setControls() {
        var file = filter.get('settings');
        settingsFile.url = file;
        fileLabel.text = file === '' ? qsTr('None: the default title') : settingsFile.fileName;
        fileLabelTip.text = file;
        titleField.text = filter.get('title');
        fontField.text = filter.get('font');
        sizeSlider.value = filter.getDouble('size') * 200;
        startSpinner.value = Number(filter.get('start'));
        lengthField.text = filter.get('length');
        flyInDurationField.text = filter.get('fly-in-duration');
        flyOutDurationField.text = filter.get('fly-out-duration');
        fadeInField.text = filter.get('fade-in');
        fadeOutField.text = filter.get('fade-out');
        bevelField.text = filter.get('bevel');
        outlineField.text = filter.get('outline');
        for (var combo of [flyInCombo, flyOutCombo, spinCombo, scanCombo]) {
            var index = entry(combo.parameter).choices.indexOf(filter.get(combo.parameter));
            combo.currentIndex = index < 0 ? 0 : index;
        }
    }

    width: 400
    height: 480
    onFileOpened: settings.openPath = path
    Component.onCompleted: {
        if (filter.isNew) {
            for (var i = 0; i < parameterTable.length; ++i)
                filter.set(parameterTable[i].name, parameterTable[i].initial);
            filter.set('frame-rate', projectRate());
            filter.savePreset(preset.parameters);
        }
        setControls();
    }

    Shotcut.File {
        id: settingsFile
    }

    FileDialog {
        id: fileDialog

        title: qsTr('Open a title settings file')
        modality: application.dialogModality
        selectMultiple: false
        selectFolder: false
        selectExisting: true
        folder: settingsOpenPath
        nameFilters: [qsTr('Title settings (*.json *.bin)'), qsTr('All files (*)')]
        onAccepted: {
            settingsFile.url = fileDialog.fileUrl;
            root.fileOpened(settingsFile.path);
            filter.set('settings', settingsFile.filePath);
            setControls();
        }
    }

    GridLayout {
        anchors.fill: parent
        anchors.margins: 8
        columns: 3

        Label {
            text: qsTr('Preset')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.Preset {
            id: preset

            parameters: ['settings', 'title', 'font', 'size', 'start', 'length', 'fly-in', 'fly-in-duration', 'fly-out', 'fly-out-duration', 'spin', 'fade-in', 'fade-out', 'bevel', 'outline', 'field-order']
            Layout.columnSpan: 2
            onPresetSelected: setControls()
        }

        Label {
            text: qsTr('Settings')
            Layout.alignment: Qt.AlignRight
        }

        Label {
            id: fileLabel

            Layout.fillWidth: true
            elide: Text.ElideMiddle

            Shotcut.HoverTip {
                id: fileLabelTip
            }
        }

        RowLayout {
            Shotcut.Button {
                text: qsTr('Open...')
                onClicked: fileDialog.open()
            }

            Shotcut.UndoButton {
                onClicked: {
                    filter.set('settings', '');
                    setControls();
                }
            }
        }

        Label {
            text: qsTr('Text')
            Layout.alignment: Qt.AlignRight
        }

        TextField {
            id: titleField

            Layout.columnSpan: 2
            Layout.fillWidth: true
            placeholderText: qsTr('As in the settings (\\n starts a line)')
            selectByMouse: true
            onEditingFinished: filter.set('title', text)
        }

        Label {
            text: qsTr('Font')
            Layout.alignment: Qt.AlignRight
        }

        TextField {
            id: fontField

            Layout.columnSpan: 2
            Layout.fillWidth: true
            placeholderText: qsTr('As in the settings')
            selectByMouse: true
            onEditingFinished: filter.set('font', text)
        }

        Label {
            text: qsTr('Size')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.SliderSpinner {
            id: sizeSlider

            minimumValue: entry('size').minimum * 200
            maximumValue: entry('size').maximum * 200
            decimals: 0
            suffix: ' %'
            onValueChanged: filter.set('size', value / 200)
        }

        Shotcut.UndoButton {
            onClicked: sizeSlider.value = entry('size').initial * 200
        }

        Label {
            text: qsTr('Start')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.DoubleSpinBox {
            id: startSpinner

            Layout.columnSpan: 2
            from: entry('start').minimum
            to: entry('start').maximum
            decimals: 2
            stepSize: 0.5
            suffix: qsTr(' s from the filter\'s start')
            onValueModified: filter.set('start', String(value))
        }

        Label {
            text: qsTr('Length')
            Layout.alignment: Qt.AlignRight
        }

        TextField {
            id: lengthField

            Layout.columnSpan: 2
            Layout.fillWidth: true
            placeholderText: qsTr('No end (10s, 250f)')
            selectByMouse: true
            onEditingFinished: filter.set('length', text)
        }

        Label {
            text: qsTr('Fly in')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.ComboBox {
            id: flyInCombo

            property string parameter: 'fly-in'

            model: choiceNames(parameter)
            onActivated: filter.set(parameter, entry(parameter).choices[currentIndex])
        }

        TextField {
            id: flyInDurationField

            Layout.fillWidth: true
            placeholderText: qsTr('duration (2s, 50f)')
            selectByMouse: true
            onEditingFinished: filter.set('fly-in-duration', text)
        }

        Label {
            text: qsTr('Fly out')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.ComboBox {
            id: flyOutCombo

            property string parameter: 'fly-out'

            model: choiceNames(parameter)
            onActivated: filter.set(parameter, entry(parameter).choices[currentIndex])
        }

        TextField {
            id: flyOutDurationField

            Layout.fillWidth: true
            placeholderText: qsTr('duration (2s, 50f)')
            selectByMouse: true
            onEditingFinished: filter.set('fly-out-duration', text)
        }

        Label {
            text: qsTr('Spin')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.ComboBox {
            id: spinCombo

            property string parameter: 'spin'

            Layout.columnSpan: 2
            model: choiceNames(parameter)
            onActivated: filter.set(parameter, entry(parameter).choices[currentIndex])
        }

        Label {
            text: qsTr('Fade in')
            Layout.alignment: Qt.AlignRight
        }

        TextField {
            id: fadeInField

            Layout.columnSpan: 2
            Layout.fillWidth: true
            placeholderText: qsTr('As in the settings (1s, 25f)')
            selectByMouse: true
            onEditingFinished: filter.set('fade-in', text)
        }

        Label {
            text: qsTr('Fade out')
            Layout.alignment: Qt.AlignRight
        }

        TextField {
            id: fadeOutField

            Layout.columnSpan: 2
            Layout.fillWidth: true
            placeholderText: qsTr('As in the settings (1s, 25f)')
            selectByMouse: true
            onEditingFinished: filter.set('fade-out', text)
        }

        Label {
            text: qsTr('Bevel')
            Layout.alignment: Qt.AlignRight
        }

        TextField {
            id: bevelField

            Layout.columnSpan: 2
            Layout.fillWidth: true
            placeholderText: qsTr('As in the settings (3 flat, 3,4 round, none)')
            selectByMouse: true
            onEditingFinished: filter.set('bevel', text)
        }

        Label {
            text: qsTr('Outline')
            Layout.alignment: Qt.AlignRight
        }

        TextField {
            id: outlineField

            Layout.columnSpan: 2
            Layout.fillWidth: true
            placeholderText: qsTr('As in the settings (3, 3,#202020, none)')
            selectByMouse: true
            onEditingFinished: filter.set('outline', text)
        }

        Label {
            text: qsTr('Scan')
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.ComboBox {
            id: scanCombo

            property string parameter: 'field-order'

            Layout.columnSpan: 2
            model: choiceNames(parameter)
            onActivated: filter.set(parameter, entry(parameter).choices[currentIndex])
        }

        Item {
            Layout.fillHeight: true
        }
    }
}
