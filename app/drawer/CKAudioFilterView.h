#pragma once
// One row of the effects pane: an effect of the chain with its name, a button that opens or
// closes its editor bubble and one that removes it from the chain. The row tells its delegate
// of both buttons; it changes nothing itself. A node without a name shows
// "Unnamed Audio Unit". setWiringType shows the image of that name at the row's left (no
// caller sets one yet).
//
// Main thread only. The delegate is not owned and must outlive the row (the pane owns both).

#include <QWidget>

#include <memory>

class CKAudioFilterView;
class QLabel;
class ZEPAudioGraphNode;
class ZEPImageButton;

class CKAudioFilterViewDelegate {
public:
    virtual ~CKAudioFilterViewDelegate() = default;
    virtual void audioFilterViewInfoClicked(CKAudioFilterView*) {}
    virtual void audioFilterNeedsRemove(CKAudioFilterView*) {}
};

class CKAudioFilterView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDefaultWidth = 290;
    static constexpr int kDefaultHeight = 21;
    static inline const QString UnnamedTitle = QStringLiteral("Unnamed Audio Unit");

    explicit CKAudioFilterView(const QRect& frame = QRect(0, 0, kDefaultWidth, kDefaultHeight),
                               QWidget* parent = nullptr);
    ~CKAudioFilterView() override;

    void setAudioFilter(std::shared_ptr<ZEPAudioGraphNode> node);
    const std::shared_ptr<ZEPAudioGraphNode>& audioFilter() const { return mAudioFilter; }
    void setWiringType(const QString& name);
    const QString& wiringType() const { return mWiringType; }
    CKAudioFilterViewDelegate* delegate() const { return mDelegate; }
    void setDelegate(CKAudioFilterViewDelegate* delegate) { mDelegate = delegate; }

    ZEPImageButton* infoButton() const { return mInfoButton; }
    ZEPImageButton* removeButton() const { return mRemoveButton; }
    QLabel* filterLabel() const { return mFilterLabel; }

    void getAUInfo();
    void removeAudioFilter();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ZEPImageButton* mInfoButton;
    ZEPImageButton* mRemoveButton;
    QLabel* mFilterLabel;
    QLabel* mWireImageView;
    QString mWiringType;
    std::shared_ptr<ZEPAudioGraphNode> mAudioFilter;
    CKAudioFilterViewDelegate* mDelegate = nullptr;
};
