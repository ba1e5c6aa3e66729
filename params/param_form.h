#pragma once
// Common ground of the parameter views: the controls by their ids, the
// exchange of edit texts with the view's values (with the prompts the user
// gets for a non-number or a value outside the control's range), the focus
// on a failing field, and the Import/Export flows of the parameter files.
//
// A view never talks to the band: it asks for a command through the poster
// it was given (the main window's WM_SEND_COMMAND), sends a record through
// the sender it was given (the band session's SetParams(kind, record)) and
// shows records when the main window tells it that one arrived
// (IAckView::OnRecordUpdated).
#include "control/ack_view.h"
#include "params/param_csv.h"

#include <QHash>
#include <QWidget>
#include <cstdint>
#include <functional>

class CWrenDeskCore;
class CBandState;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
struct EditExSettings;

// Control ids of the buttons every set view has.
enum ParamButtonId : int { kIdSave = 1024, kIdClear = 1025, kIdImport = 1026, kIdExport = 1027 };

class CParamForm : public QWidget, public IAckView {
    Q_OBJECT
public:
    using CommandPoster = std::function<void(uint8_t code)>;
    using ParamSender = std::function<void(ParamKind kind, const QByteArray &record)>;

    CParamForm(CWrenDeskCore &core, CBandState &band, CommandPoster post, QWidget *parent);

    // Where the set views send their records (the window: the band
    // session's SetParams). Without one a record goes into the band's
    // records and its set command through the poster.
    void SetParamSender(ParamSender sender) { m_fnSendParams = std::move(sender); }

    // The control with that id (nullptr if the view has none).
    QWidget *Control(int id) const { return m_Controls.value(id); }

protected:
    // --- building ---
    QLabel *AddTitle(const QString &text);
    QLabel *AddLabel(QGridLayout *grid, int row, int col, const QString &text);
    // An edit with its label before and its range text after it.
    QLineEdit *AddEditRow(QGridLayout *grid, int row, int id, const QString &label, const QString &rangeText,
                          const EditExSettings *numeric);
    void AddButtons(); // Save, Clear, Import, Export
    void Register(int id, QWidget *control);
    // Get views: every control read-only and disabled.
    void MakeReadOnly();

    // --- exchange of edit texts ---
    void ReadFloat(int id, float &value, float lo, float hi);
    void ReadInt(int id, int32_t &value, int32_t lo, int32_t hi);
    void ReadInt16(int id, int16_t &value, int16_t lo, int16_t hi);
    void ShowFloat(int id, float value);
    void ShowInt(int id, int32_t value);
    void FocusControl(int id);
    QLineEdit *Edit(int id) const;

    // --- Import/Export ---
    // Asks for the export path (proposing the kind's file name); empty when
    // cancelled.
    QString AskExportPath(ParamKind kind);
    // Writer result: on success the recent path changes and "保存完了!" shows.
    void ExportDone(ParamKind kind, const QString &path, bool written);
    // Asks for the file to import; empty when cancelled.
    QString AskImportPath();
    // Reader result: false (after "データフォーマットエラー!") unless 0; on
    // success the recent path changes.
    bool ImportDone(ParamKind kind, const QString &path, int readResult);
    QStringList IdentificationFields() const;

    // Button handlers of the set views.
    virtual void OnSave() {}
    virtual void OnClear() {}
    virtual void OnImport() {}
    virtual void OnExport() {}

    void PostCommand(uint8_t code)
    {
        if (m_fnPost)
            m_fnPost(code);
    }
    // Sends `record` (a record of `kind`, as the band keeps it) to the band.
    void SendParams(ParamKind kind, const QByteArray &record);
    template <typename Record>
    static QByteArray RecordBytes(const Record &record)
    {
        return QByteArray(reinterpret_cast<const char *>(&record), int(sizeof record));
    }

    CWrenDeskCore &m_core;
    CBandState &m_band; // the band whose records the view shows and edits
    CommandPoster m_fnPost;
    ParamSender m_fnSendParams;
    QHash<int, QWidget *> m_Controls;
    QGridLayout *m_pGrid = nullptr;
};
