<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ja">
<context>
    <name>CAboutDlg</name>
    <message>
        <source>作業フォルダ: %1</source>
        <translation>Working folder: %1</translation>
    </message>
</context>
<context>
    <name>CDataViewBase</name>
    <message>
        <source>中断</source>
        <translation>Stop</translation>
    </message>
</context>
<context>
    <name>CDlgDataPlot</name>
    <message>
        <source>データグラフ表示</source>
        <translation>Data Plot</translation>
    </message>
    <message>
        <source>ファイルを開く...</source>
        <translation>Open File...</translation>
    </message>
    <message>
        <source>ファイルが開かれていません</source>
        <translation>No file is open</translation>
    </message>
    <message>
        <source>ズーム解除</source>
        <translation>Reset Zoom</translation>
    </message>
    <message>
        <source>PNG保存...</source>
        <translation>Save PNG...</translation>
    </message>
    <message>
        <source>グラフ</source>
        <translation>Plot</translation>
    </message>
    <message>
        <source>%1（%2件）</source>
        <translation>%1 (%2 records)</translation>
    </message>
    <message>
        <source>ファイルを開く</source>
        <translation>Open File</translation>
    </message>
    <message>
        <source>1秒データ (*_1s.csv);;CSV (*.csv)</source>
        <translation>1-second data (*_1s.csv);;CSV (*.csv)</translation>
    </message>
    <message>
        <source>PNG保存</source>
        <translation>Save PNG</translation>
    </message>
    <message>
        <source>PNG (*.png)</source>
        <translation>PNG (*.png)</translation>
    </message>
</context>
<context>
    <name>WrenDesk</name>
    <message>
        <source>中断</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>WR2 パラメータ設定ツール</source>
        <translation>WR2 Parameter Setting Tool</translation>
    </message>
    <message>
        <source>バージョン情報 WR2 パラメータ設定ツール</source>
        <translation>About WR2 Parameter Setting Tool</translation>
    </message>
    <message>
        <source>管理者用パスワード設定</source>
        <translation>Set Administrator Password</translation>
    </message>
    <message>
        <source>提示情報設定：</source>
        <translation>Password hint:</translation>
    </message>
    <message>
        <source>パスワード設定：</source>
        <translation>New password:</translation>
    </message>
    <message>
        <source>パスワードの確認：</source>
        <translation>Confirm password:</translation>
    </message>
    <message>
        <source>パスワード確認</source>
        <translation>Password Check</translation>
    </message>
    <message>
        <source>パスワードを入力してください。</source>
        <translation>Please enter the password.</translation>
    </message>
    <message>
        <source>インターフェース選択：</source>
        <translation>Select the interface:</translation>
    </message>
    <message>
        <source>管理者パスワード確認</source>
        <translation>Administrator Password Check</translation>
    </message>
    <message>
        <source>提示情報：</source>
        <translation>Hint:</translation>
    </message>
    <message>
        <source>この機能はまだ使用できません。</source>
        <translation>This function is not available yet.</translation>
    </message>
    <message>
        <source>資格情報ストアが %1 秒以内に応答しませんでした。</source>
        <translation>The credential store did not answer within %1 seconds.</translation>
    </message>
    <message>
        <source>管理者用パスワードをシステムの資格情報ストアに保存できませんでした。
%1</source>
        <translation>The administrator password could not be saved in the system credential store.
%1</translation>
    </message>
    <message>
        <source>閉じる</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>はい</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>いいえ</source>
        <translation>No</translation>
    </message>
    <message>
        <source>OLE の初期化に失敗しました。OLE ライブラリのバージョンが正しいことを確認してください。</source>
        <translation>OLE initialization failed. Make sure that the OLE libraries are the correct version.</translation>
    </message>
    <message>
        <source>プログラムはすでに実行中です</source>
        <translation>The program is already running</translation>
    </message>
    <message>
        <source>時刻設定</source>
        <translation>Set Clock</translation>
    </message>
    <message>
        <source>FWアップデート</source>
        <translation>FW Update</translation>
    </message>
    <message>
        <source>パッケージを確認中...</source>
        <translation>Checking the package...</translation>
    </message>
    <message>
        <source>ブートローダーで待機中</source>
        <translation>waiting in its bootloader</translation>
    </message>
    <message>
        <source>ブートローダーで待機中のバンドを更新します。</source>
        <translation>Updates the band waiting in its bootloader.</translation>
    </message>
    <message>
        <source>センサ校正値書き込み</source>
        <translation>Write Sensor Calibration</translation>
    </message>
    <message>
        <source>リセット</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>シリアル番号設定</source>
        <translation>Set Serial Number</translation>
    </message>
    <message>
        <source>Bluetooth接続／切断</source>
        <translation>Bluetooth Connect/Disconnect</translation>
    </message>
    <message>
        <source>センシング開始</source>
        <translation>Start Sensing</translation>
    </message>
    <message>
        <source>ユーティリティ</source>
        <translation>Utilities</translation>
    </message>
    <message>
        <source>センシング停止</source>
        <translation>Stop Sensing</translation>
    </message>
    <message>
        <source>TAG設定</source>
        <translation>Set TAG</translation>
    </message>
    <message>
        <source>Mode設定</source>
        <translation>Set Mode</translation>
    </message>
    <message>
        <source>Advertise ID設定</source>
        <translation>Set Advertise ID</translation>
    </message>
    <message>
        <source>取得完了しました。シリアル番号%sであるWR2のデータを削除しますか？</source>
        <translation>Download complete. Erase the data of the WR2 with serial number %s?</translation>
    </message>
    <message>
        <source>シリアル番号%sであるWR2のデータを削除しますか？</source>
        <translation>Erase the data of the WR2 with serial number %s?</translation>
    </message>
    <message>
        <source>接続</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>切断</source>
        <translation>Disconnect</translation>
    </message>
    <message>
        <source>PCと接続するデバイスがない</source>
        <translation>No device is connected to the PC</translation>
    </message>
    <message>
        <source>接続するデバイスを選択してください</source>
        <translation>Select a device to connect</translation>
    </message>
    <message>
        <source>%s と接続中...</source>
        <translation>Connected to %s...</translation>
    </message>
    <message>
        <source>スキャン</source>
        <translation>Scan</translation>
    </message>
    <message>
        <source>WR2をリセットしますか？</source>
        <translation>Reset the WR2?</translation>
    </message>
    <message>
        <source>Bluetooth送信データ取得開始</source>
        <translation>Start Logging Bluetooth Data</translation>
    </message>
    <message>
        <source>Bluetooth送信データ取得停止</source>
        <translation>Stop Logging Bluetooth Data</translation>
    </message>
    <message>
        <source>電池残量不足であるため、ご利用できません。充電してからご利用ください。</source>
        <translation>The battery is too low to use this function. Please charge the WR2 first.</translation>
    </message>
    <message>
        <source>ストレージフルであるため、データを削除してから、センシング機能をご利用ください。</source>
        <translation>The storage is full. Please erase the data before using the sensing function.</translation>
    </message>
    <message>
        <source>チェックサムエラー!</source>
        <translation>Checksum error!</translation>
    </message>
    <message>
        <source>データトータルチェックサムエラー!</source>
        <translation>Data total checksum error!</translation>
    </message>
    <message>
        <source>OK!</source>
        <translation>OK!</translation>
    </message>
    <message>
        <source>コマンドエラー!</source>
        <translation>Command error!</translation>
    </message>
    <message>
        <source>引数エラー!</source>
        <translation>Argument error!</translation>
    </message>
    <message>
        <source>パラメータエラー!</source>
        <translation>Parameter error!</translation>
    </message>
    <message>
        <source>この機能は現在のモードでは利用できません。</source>
        <translation>This function is not available in the current mode.</translation>
    </message>
    <message>
        <source>不明なエラー!</source>
        <translation>Unknown error!</translation>
    </message>
    <message>
        <source>Save file error.</source>
        <translation>Save file error.</translation>
    </message>
    <message>
        <source>データ削除中...</source>
        <translation>Erasing data...</translation>
    </message>
    <message>
        <source>データ削除完了!</source>
        <translation>Data erased!</translation>
    </message>
    <message>
        <source>FWリセット中...</source>
        <translation>Resetting FW...</translation>
    </message>
    <message>
        <source>中断中...</source>
        <translation>Stopping...</translation>
    </message>
    <message>
        <source>接続中...</source>
        <translation>Connecting...</translation>
    </message>
    <message>
        <source>スキャン中...</source>
        <translation>Scanning...</translation>
    </message>
    <message>
        <source>WR2にデータがストレージされていません。</source>
        <translation>No data is stored on the WR2.</translation>
    </message>
    <message>
        <source>アップデート用のファームウェアを選択してから、「アップデート」をクリックしてください。</source>
        <translation>Select the firmware for the update, then click &quot;Update&quot;.</translation>
    </message>
    <message>
        <source>センサ校正値書き込み完了しました。</source>
        <translation>Sensor calibration written.</translation>
    </message>
    <message>
        <source>プロキシを起動できませんでした。</source>
        <translation>The proxy could not be started.</translation>
    </message>
    <message>
        <source>Time out for connecting!</source>
        <translation>Time out for connecting!</translation>
    </message>
    <message>
        <source>Bluetoothデバイスが見つかりませんでした。パソコンとWR2のBluetoothがオンになっていることをご確認ください。</source>
        <translation>No Bluetooth device was found. Make sure that Bluetooth is on for both the PC and the WR2.</translation>
    </message>
    <message>
        <source>パスワードエラー</source>
        <translation>Wrong password</translation>
    </message>
    <message>
        <source>GPS FWを更新するとすべての記録データが消去されます。まずデータをバックアップして、更新を確定してください。</source>
        <translation>Updating the GPS FW erases all recorded data. Back up the data first, then confirm the update.</translation>
    </message>
    <message>
        <source>インターフェース選択</source>
        <translation>Select Interface</translation>
    </message>
    <message>
        <source>使用者用パラメータ設定</source>
        <translation>Set User Parameters</translation>
    </message>
    <message>
        <source>使用者用パラメータ取得</source>
        <translation>Get User Parameters</translation>
    </message>
    <message>
        <source>データ取得</source>
        <translation>Download Data</translation>
    </message>
    <message>
        <source>データ削除</source>
        <translation>Erase Data</translation>
    </message>
    <message>
        <source>Mode Select</source>
        <translation>Mode Select</translation>
    </message>
    <message>
        <source>RAS収集・消去</source>
        <translation>Collect/Erase RAS</translation>
    </message>
    <message>
        <source>通知</source>
        <translation>Notifications</translation>
    </message>
    <message>
        <source>管理者用パラメータ設定</source>
        <translation>Set Administrator Parameters</translation>
    </message>
    <message>
        <source>管理者用パラメータ取得</source>
        <translation>Get Administrator Parameters</translation>
    </message>
    <message>
        <source>Reset Admin PSW</source>
        <translation>Reset Admin PSW</translation>
    </message>
    <message>
        <source>身体作業強度パラメータ設定</source>
        <translation>Set Work Intensity Parameters</translation>
    </message>
    <message>
        <source>身体作業強度パラメータ取得</source>
        <translation>Get Work Intensity Parameters</translation>
    </message>
    <message>
        <source>バージョン情報</source>
        <translation>About</translation>
    </message>
    <message>
        <source>
WR2に保存されているすべてのデータが削除されます。</source>
        <translation>
All data stored on the WR2 will be erased.</translation>
    </message>
    <message>
        <source>Bluetoothデバイスを再接続しようとしています。</source>
        <translation>Trying to reconnect the Bluetooth device.</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>確認を待っています......</source>
        <translation>Waiting for confirmation......</translation>
    </message>
    <message>
        <source>デバイスが見つかりません。</source>
        <translation>No device found.</translation>
    </message>
    <message>
        <source>インターフェース</source>
        <translation>Interface</translation>
    </message>
    <message>
        <source>パラメータ</source>
        <translation>Parameters</translation>
    </message>
    <message>
        <source>機能選択</source>
        <translation>Functions</translation>
    </message>
    <message>
        <source>データ転送が中断されました。</source>
        <translation>The data transfer was interrupted.</translation>
    </message>
    <message>
        <source>
次のファイルは不完全です：
%1</source>
        <translation>
This file is incomplete:
%1</translation>
    </message>
    <message>
        <source>デバイス一覧</source>
        <translation>Device List</translation>
    </message>
    <message>
        <source>Bluetooth送信データ取得</source>
        <translation>Bluetooth Data Logging</translation>
    </message>
    <message>
        <source>センシング</source>
        <translation>Sensing</translation>
    </message>
    <message>
        <source>データ取得...</source>
        <translation>Downloading data...</translation>
    </message>
    <message>
        <source>データ取得完了!</source>
        <translation>Data downloaded!</translation>
    </message>
    <message>
        <source>データ取得が中断されました!</source>
        <translation>Data download interrupted!</translation>
    </message>
    <message>
        <source>データ削除が中断されました!</source>
        <translation>Data erase interrupted!</translation>
    </message>
    <message>
        <source>進捗</source>
        <translation>Progress</translation>
    </message>
    <message>
        <source>シリアル番号：%1</source>
        <translation>Serial number: %1</translation>
    </message>
    <message>
        <source>RAS収集</source>
        <translation>Collect RAS</translation>
    </message>
    <message>
        <source>RAS消去</source>
        <translation>Erase RAS</translation>
    </message>
    <message>
        <source>RAS収集中...</source>
        <translation>Collecting RAS...</translation>
    </message>
    <message>
        <source>RAS収集完了!</source>
        <translation>RAS collected!</translation>
    </message>
    <message>
        <source>RAS収集が中断されました!</source>
        <translation>RAS collection interrupted!</translation>
    </message>
    <message>
        <source>RAS消去中...</source>
        <translation>Erasing RAS...</translation>
    </message>
    <message>
        <source>RAS消去完了!</source>
        <translation>RAS erased!</translation>
    </message>
    <message>
        <source>RAS消去が中断されました!</source>
        <translation>RAS erase interrupted!</translation>
    </message>
    <message>
        <source>シリアル番号%1であるWR2のデータを削除しますか？</source>
        <translation>Erase the data of the WR2 with serial number %1?</translation>
    </message>
    <message>
        <source>FWリセット完了!</source>
        <translation>FW reset complete!</translation>
    </message>
    <message>
        <source>FWリセットが中断されました!</source>
        <translation>FW reset interrupted!</translation>
    </message>
    <message>
        <source>パラメータ設定</source>
        <translation>Set Parameters</translation>
    </message>
    <message>
        <source>パラメータ取得</source>
        <translation>Get Parameters</translation>
    </message>
    <message>
        <source>- 身体作業強度：</source>
        <translation>- Work intensity:</translation>
    </message>
    <message>
        <source>0：安静&#x3000;1：軽作業&#x3000;2：中程度の作業&#x3000;3：重作業&#x3000;4：非常に重い作業</source>
        <translation>0: Rest  1: Light work  2: Moderate work  3: Heavy work  4: Very heavy work</translation>
    </message>
    <message>
        <source>- 脈拍数の閾値の補正値：</source>
        <translation>- Pulse threshold correction:</translation>
    </message>
    <message>
        <source>0：補正なし&#x3000;1：閾値 -5&#x3000;2：閾値 -10</source>
        <translation>0: No correction  1: Threshold -5  2: Threshold -10</translation>
    </message>
    <message>
        <source>- 血行指標の閾値：</source>
        <translation>- Blood flow index threshold:</translation>
    </message>
    <message>
        <source>0：閾値 30&#x3000;1：閾値 -1（閾値無効）&#x3000;2：閾値 -5</source>
        <translation>0: Threshold 30  1: Threshold -1 (threshold off)  2: Threshold -5</translation>
    </message>
    <message>
        <source>・蓄積設定</source>
        <translation>- Storage</translation>
    </message>
    <message>
        <source>96ミリ秒毎にストレージへ蓄積 </source>
        <translation>Store every 96 ms </translation>
    </message>
    <message>
        <source>・状況指数モード</source>
        <translation>- Situation index mode</translation>
    </message>
    <message>
        <source>状況指数設定モード</source>
        <translation>Situation index setting mode</translation>
    </message>
    <message>
        <source>・アドバタイズ設定</source>
        <translation>- Advertising</translation>
    </message>
    <message>
        <source>・記録設定</source>
        <translation>- Recording</translation>
    </message>
    <message>
        <source>連続記録モード</source>
        <translation>Continuous recording mode</translation>
    </message>
    <message>
        <source>・詳細データ周期</source>
        <translation>- Detailed data interval</translation>
    </message>
    <message>
        <source>１秒毎に送信しストレージへ蓄積</source>
        <translation>Send and store every 1 second</translation>
    </message>
    <message>
        <source>３０秒毎に送信しストレージへ蓄積</source>
        <translation>Send and store every 30 seconds</translation>
    </message>
    <message>
        <source>１分毎に送信しストレージへ蓄積</source>
        <translation>Send and store every 1 minute</translation>
    </message>
    <message>
        <source>・通知閾値</source>
        <translation>- Notification threshold</translation>
    </message>
    <message>
        <source>( 0～4 )</source>
        <translation>( 0 to 4 )</translation>
    </message>
    <message>
        <source>・ベルトを締め直す警告</source>
        <translation>- Tighten-belt warning</translation>
    </message>
    <message>
        <source>( 3～30分 )</source>
        <translation>( 3 to 30 min )</translation>
    </message>
    <message>
        <source> ・ユーザ情報</source>
        <translation> - User information</translation>
    </message>
    <message>
        <source>- 身長：</source>
        <translation>- Height:</translation>
    </message>
    <message>
        <source>( 0～250 cm )</source>
        <translation>( 0 to 250 cm )</translation>
    </message>
    <message>
        <source>- 体重：</source>
        <translation>- Weight:</translation>
    </message>
    <message>
        <source>( 0～250 kg )</source>
        <translation>( 0 to 250 kg )</translation>
    </message>
    <message>
        <source>- 年齢：</source>
        <translation>- Age:</translation>
    </message>
    <message>
        <source>( 0～120 才 )</source>
        <translation>( 0 to 120 years )</translation>
    </message>
    <message>
        <source>・暑さ指標パラメータ</source>
        <translation>- Heat index parameters</translation>
    </message>
    <message>
        <source>- 運動習慣：</source>
        <translation>- Exercise habit:</translation>
    </message>
    <message>
        <source>( 0～3 )</source>
        <translation>( 0 to 3 )</translation>
    </message>
    <message>
        <source>- 既往歴：</source>
        <translation>- Medical history:</translation>
    </message>
    <message>
        <source>( 0～10 )</source>
        <translation>( 0 to 10 )</translation>
    </message>
    <message>
        <source>光学センサ：</source>
        <translation>Optical sensor:</translation>
    </message>
    <message>
        <source>( -1000 ～ 1000 )</source>
        <translation>( -1000 to 1000 )</translation>
    </message>
    <message>
        <source>気圧センサ：</source>
        <translation>Pressure sensor:</translation>
    </message>
    <message>
        <source>( -10000 ～ 10000 Pa )</source>
        <translation>( -10000 to 10000 Pa )</translation>
    </message>
    <message>
        <source>加速度センサ：</source>
        <translation>Acceleration sensor:</translation>
    </message>
    <message>
        <source>( -2048 ～ 2048 )</source>
        <translation>( -2048 to 2048 )</translation>
    </message>
    <message>
        <source>地磁気センサ：</source>
        <translation>Magnetic sensor:</translation>
    </message>
    <message>
        <source>( -3200 ～ 3200 )</source>
        <translation>( -3200 to 3200 )</translation>
    </message>
    <message>
        <source>角速度（ジャイロ）センサ：</source>
        <translation>Angular rate (gyro) sensor:</translation>
    </message>
    <message>
        <source>温度センサ：</source>
        <translation>Temperature sensor:</translation>
    </message>
    <message>
        <source>( -10.0～10.0 ℃ )</source>
        <translation>( -10.0 to 10.0 °C )</translation>
    </message>
    <message>
        <source>湿度センサ：</source>
        <translation>Humidity sensor:</translation>
    </message>
    <message>
        <source>( -10.0～10.0 ％ )</source>
        <translation>( -10.0 to 10.0 % )</translation>
    </message>
    <message>
        <source>パルスゲイン：</source>
        <translation>Pulse gain:</translation>
    </message>
    <message>
        <source>( 1～1000 )</source>
        <translation>( 1 to 1000 )</translation>
    </message>
    <message>
        <source>パルスオフセット：</source>
        <translation>Pulse offset:</translation>
    </message>
    <message>
        <source>( 0～1000000 )</source>
        <translation>( 0 to 1000000 )</translation>
    </message>
    <message>
        <source>・暑さ指標調整値</source>
        <translation>- Heat index adjustments</translation>
    </message>
    <message>
        <source>- WBGTオフセット：</source>
        <translation>- WBGT offset:</translation>
    </message>
    <message>
        <source>( 0～20.0℃ )</source>
        <translation>( 0 to 20.0 °C )</translation>
    </message>
    <message>
        <source>- 温度オフセット：</source>
        <translation>- Temperature offset:</translation>
    </message>
    <message>
        <source>( -100.0～100.0℃ )</source>
        <translation>( -100.0 to 100.0 °C )</translation>
    </message>
    <message>
        <source>- 湿度オフセット：</source>
        <translation>- Humidity offset:</translation>
    </message>
    <message>
        <source>( -100.0～100.0％ )</source>
        <translation>( -100.0 to 100.0 % )</translation>
    </message>
    <message>
        <source>WR2/WR1互換設定 ：</source>
        <translation>WR2/WR1 compatibility:</translation>
    </message>
    <message>
        <source>暑さストレスレベル身体作業強度使用設定 ：</source>
        <translation>Use work intensity for the heat stress level:</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>クリア</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>新しいシリアル番号設定：</source>
        <translation>New serial number:</translation>
    </message>
    <message>
        <source>SNを入力してください!</source>
        <translation>Please enter the SN!</translation>
    </message>
    <message>
        <source>新しい管理記号設定：</source>
        <translation>New management symbol:</translation>
    </message>
    <message>
        <source>(11桁の半角英数字、句読点)</source>
        <translation>(11 ASCII letters, digits or punctuation marks)</translation>
    </message>
    <message>
        <source>WR2の管理記号 : %1</source>
        <translation>Management symbol of the WR2: %1</translation>
    </message>
    <message>
        <source>管理記号を入力してください!</source>
        <translation>Please enter the management symbol!</translation>
    </message>
    <message>
        <source>新しい管理記号をWR2に保存しますか？</source>
        <translation>Save the new management symbol to the WR2?</translation>
    </message>
    <message>
        <source>新しいID番号 ：</source>
        <translation>New ID number:</translation>
    </message>
    <message>
        <source>( 0 ～ 131,071 )</source>
        <translation>( 0 to 131,071 )</translation>
    </message>
    <message>
        <source>UUID &amp; Power Change Flag ：</source>
        <translation>UUID &amp; Power Change Flag:</translation>
    </message>
    <message>
        <source>変更</source>
        <translation>Change</translation>
    </message>
    <message>
        <source>UUID &amp; Power Change Flag 変更</source>
        <translation>UUID &amp; Power Change Flag Change</translation>
    </message>
    <message>
        <source>UUID ：</source>
        <translation>UUID:</translation>
    </message>
    <message>
        <source>－</source>
        <translation>-</translation>
    </message>
    <message>
        <source>１ｍ地点の受信電力 ：</source>
        <translation>Received power at 1 m:</translation>
    </message>
    <message>
        <source>( -128 ～ +127  dB )</source>
        <translation>( -128 to +127 dB )</translation>
    </message>
    <message>
        <source>現在のID番号 ： %1</source>
        <translation>Current ID number: %1</translation>
    </message>
    <message>
        <source>新しいID番号をWR2に保存しますか？</source>
        <translation>Save the new ID number to the WR2?</translation>
    </message>
    <message>
        <source>パソコンの時刻でWrenletを設定する</source>
        <translation>Set the Wrenlet to the PC time</translation>
    </message>
    <message>
        <source>時刻入力</source>
        <translation>Time entry</translation>
    </message>
    <message>
        <source>時刻入力 日付</source>
        <translation>Time entry: date</translation>
    </message>
    <message>
        <source>時</source>
        <translation>Hour</translation>
    </message>
    <message>
        <source>：</source>
        <translation>:</translation>
    </message>
    <message>
        <source>分</source>
        <translation>Minute</translation>
    </message>
    <message>
        <source>秒</source>
        <translation>Second</translation>
    </message>
    <message>
        <source>Wrenletを設定する</source>
        <translation>Set the Wrenlet</translation>
    </message>
    <message>
        <source>時刻設定範囲：2024年1月1日 0:00:00 ～ 2037年12月31日 23:59:59</source>
        <translation>Clock range: 2024-01-01 0:00:00 to 2037-12-31 23:59:59</translation>
    </message>
    <message>
        <source>数字を入力してください。</source>
        <translation>Please enter a number.</translation>
    </message>
    <message>
        <source>%1 から %2 までの数字を入力してください。</source>
        <translation>Please enter a number from %1 to %2.</translation>
    </message>
    <message>
        <source>整数を入力してください。</source>
        <translation>Please enter an integer.</translation>
    </message>
    <message>
        <source>%1 から %2 までの整数を入力してください。</source>
        <translation>Please enter an integer from %1 to %2.</translation>
    </message>
    <message>
        <source>保存完了!</source>
        <translation>Saved!</translation>
    </message>
    <message>
        <source>データフォーマットエラー!</source>
        <translation>Data format error!</translation>
    </message>
    <message>
        <source>リストクリア</source>
        <translation>Clear List</translation>
    </message>
    <message>
        <source>詳細データ</source>
        <translation>Detailed Data</translation>
    </message>
    <message>
        <source>温度[℃]</source>
        <translation>Temperature [°C]</translation>
    </message>
    <message>
        <source>加速度</source>
        <translation>Acceleration</translation>
    </message>
    <message>
        <source>湿度[％]</source>
        <translation>Humidity [%]</translation>
    </message>
    <message>
        <source>平均脈拍[bpm]</source>
        <translation>Average pulse [bpm]</translation>
    </message>
    <message>
        <source>暑さストレスレベル</source>
        <translation>Heat stress level</translation>
    </message>
    <message>
        <source>測定開始からの最大暑さ指標</source>
        <translation>Maximum heat index since start</translation>
    </message>
    <message>
        <source>電池残量[％]</source>
        <translation>Battery [%]</translation>
    </message>
    <message>
        <source>高度差[ｍ]</source>
        <translation>Height difference [m]</translation>
    </message>
    <message>
        <source>落下検知動作状態</source>
        <translation>Fall detection state</translation>
    </message>
    <message>
        <source>加速度-X</source>
        <translation>Acceleration X</translation>
    </message>
    <message>
        <source>加速度-Y</source>
        <translation>Acceleration Y</translation>
    </message>
    <message>
        <source>加速度-Z</source>
        <translation>Acceleration Z</translation>
    </message>
    <message>
        <source>ジャイロ-X</source>
        <translation>Gyro X</translation>
    </message>
    <message>
        <source>ジャイロ-Y</source>
        <translation>Gyro Y</translation>
    </message>
    <message>
        <source>ジャイロ-Z</source>
        <translation>Gyro Z</translation>
    </message>
    <message>
        <source>状況指数</source>
        <translation>Situation index</translation>
    </message>
    <message>
        <source>状況指数レベル</source>
        <translation>Situation index level</translation>
    </message>
    <message>
        <source>緯度[度]</source>
        <translation>Latitude [deg]</translation>
    </message>
    <message>
        <source>経度[度]</source>
        <translation>Longitude [deg]</translation>
    </message>
    <message>
        <source>FWアップデート成功 [ %1 M %2 S ]</source>
        <translation>FW update succeeded [ %1 M %2 S ]</translation>
    </message>
    <message>
        <source>FWアップデート失敗 [ %1 M %2 S ] %3</source>
        <translation>FW update failed [ %1 M %2 S ] %3</translation>
    </message>
    <message>
        <source>DFU初期化...</source>
        <translation>DFU initializing...</translation>
    </message>
    <message>
        <source>InitPacketファイル送信中...</source>
        <translation>Sending InitPacket file...</translation>
    </message>
    <message>
        <source>バイナリファイル送信中...</source>
        <translation>Sending binary file...</translation>
    </message>
    <message>
        <source>DFU完了!</source>
        <translation>DFU complete!</translation>
    </message>
    <message>
        <source>FWファイル</source>
        <translation>FW file</translation>
    </message>
    <message>
        <source>アップデート</source>
        <translation>Update</translation>
    </message>
    <message>
        <source>インポート</source>
        <translation>Import</translation>
    </message>
    <message>
        <source>エクスポート</source>
        <translation>Export</translation>
    </message>
    <message>
        <source>データグラフ表示</source>
        <translation>Data Plot</translation>
    </message>
    <message>
        <source>シリアル番号 %1</source>
        <translation>Serial number %1</translation>
    </message>
    <message>
        <source>（途中まで）</source>
        <translation> (incomplete)</translation>
    </message>
    <message>
        <source>時刻</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>%1を書き込めません: %2</source>
        <translation>Cannot write %1: %2</translation>
    </message>
    <message>
        <source>温度 (℃)</source>
        <translation>Temperature (°C)</translation>
    </message>
    <message>
        <source>湿度 (%)</source>
        <translation>Humidity (%)</translation>
    </message>
    <message>
        <source>脈拍 (bpm)</source>
        <translation>Pulse (bpm)</translation>
    </message>
    <message>
        <source>電池残量 (%)</source>
        <translation>Battery (%)</translation>
    </message>
    <message>
        <source>ファイル%1を開けません。</source>
        <translation>Cannot open the file %1.</translation>
    </message>
    <message>
        <source>%1はWR2の1秒データのファイルではありません。</source>
        <translation>%1 is not a WR2 1-second data file.</translation>
    </message>
    <message>
        <source>%1は1秒データではありません。</source>
        <translation>%1 is not 1-second data.</translation>
    </message>
    <message>
        <source>%1は途中で切れています（最後の行がありません）。</source>
        <translation>%1 is cut short (its last line is missing).</translation>
    </message>
    <message>
        <source>%1の%2行目を読めません。</source>
        <translation>Cannot read line %2 of %1.</translation>
    </message>
    <message>
        <source>%1にはデータがありません。</source>
        <translation>%1 holds no data.</translation>
    </message>
    <message>
        <source>BLE エージェントが終了しました。</source>
        <translation>The BLE agent has ended.</translation>
    </message>
    <message>
        <source>BLE エージェントが要求を受け付けません。</source>
        <translation>The BLE agent does not accept requests.</translation>
    </message>
    <message>
        <source>レベル%1</source>
        <translation>Level %1</translation>
    </message>
    <message>
        <source>暑さストレス日報</source>
        <translation>Heat Stress Day Report</translation>
    </message>
    <message>
        <source>シリアル番号 %1　　%2</source>
        <translation>Serial number %1    %2</translation>
    </message>
    <message>
        <source>記録 %1件（%2）、%3〜%4</source>
        <translation>%1 records (%2), %3 to %4</translation>
    </message>
    <message>
        <source>この日の記録はありません。</source>
        <translation>No records on this day.</translation>
    </message>
    <message>
        <source>暑さストレスレベル別の時間</source>
        <translation>Time at each heat stress level</translation>
    </message>
    <message>
        <source>レベル</source>
        <translation>Level</translation>
    </message>
    <message>
        <source>時間</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>割合</source>
        <translation>Share</translation>
    </message>
    <message>
        <source>温度・湿度・脈拍</source>
        <translation>Temperature, humidity, pulse</translation>
    </message>
    <message>
        <source>項目</source>
        <translation>Quantity</translation>
    </message>
    <message>
        <source>最高</source>
        <translation>Highest</translation>
    </message>
    <message>
        <source>平均</source>
        <translation>Mean</translation>
    </message>
    <message>
        <source>レベル%1以上の時間帯</source>
        <translation>Periods at level %1 or above</translation>
    </message>
    <message>
        <source>開始</source>
        <translation>From</translation>
    </message>
    <message>
        <source>終了</source>
        <translation>To</translation>
    </message>
    <message>
        <source>長さ</source>
        <translation>Length</translation>
    </message>
    <message>
        <source>最高レベル</source>
        <translation>Highest level</translation>
    </message>
    <message>
        <source>なし</source>
        <translation>None</translation>
    </message>
    <message>
        <source>ほか%1件</source>
        <translation>%1 more</translation>
    </message>
    <message>
        <source>計 %1件、レベル%2以上の時間 %3</source>
        <translation>Total %1 periods, %3 at level %2 or above</translation>
    </message>
    <message>
        <source>時間は記録のある時間です（1件の記録が次の記録までの時間、最長で記録の間隔を表します）。</source>
        <translation>Times are recorded time (a record stands for the time until the next record, at most the recording interval).</translation>
    </message>
    <message>
        <source>1分未満の間をおいた時間帯は1つにまとめています。</source>
        <translation>Periods less than a minute apart are shown as one.</translation>
    </message>
    <message>
        <source>暑さストレス日報 %1 %2</source>
        <translation>Heat stress day report %1 %2</translation>
    </message>
    <message>
        <source>PDFを作れません</source>
        <translation>cannot create the PDF</translation>
    </message>
    <message>
        <source>PNGを作れません</source>
        <translation>cannot create the PNG</translation>
    </message>
    <message>
        <source>%1: 日報はPDF（.pdf）かPNG（.png）で書き出します。</source>
        <translation>%1: a day report is written as PDF (.pdf) or PNG (.png).</translation>
    </message>
    <message>
        <source>%1（%2）</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>月</source>
        <translation>Mon</translation>
    </message>
    <message>
        <source>火</source>
        <translation>Tue</translation>
    </message>
    <message>
        <source>水</source>
        <translation>Wed</translation>
    </message>
    <message>
        <source>木</source>
        <translation>Thu</translation>
    </message>
    <message>
        <source>金</source>
        <translation>Fri</translation>
    </message>
    <message>
        <source>土</source>
        <translation>Sat</translation>
    </message>
    <message>
        <source>日</source>
        <translation>Sun</translation>
    </message>
    <message>
        <source>アーカイブ表示</source>
        <translation>Archive</translation>
    </message>
    <message>
        <source>シリアル番号</source>
        <translation>Serial number</translation>
    </message>
    <message>
        <source>最終取得</source>
        <translation>Last download</translation>
    </message>
    <message>
        <source>最後の記録</source>
        <translation>Last record</translation>
    </message>
    <message>
        <source>記録数</source>
        <translation>Records</translation>
    </message>
    <message>
        <source>表示</source>
        <translation>Show</translation>
    </message>
    <message>
        <source>更新</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>ズーム解除</source>
        <translation>Reset Zoom</translation>
    </message>
    <message>
        <source>エクスポート...</source>
        <translation>Export...</translation>
    </message>
    <message>
        <source>日報...</source>
        <translation>Day Report...</translation>
    </message>
    <message>
        <source>グラフ</source>
        <translation>Plot</translation>
    </message>
    <message>
        <source>バンド</source>
        <translation>Bands</translation>
    </message>
    <message>
        <source>日付</source>
        <translation>Days</translation>
    </message>
    <message>
        <source>アーカイブはまだありません（%1）。</source>
        <translation>There is no archive yet (%1).</translation>
    </message>
    <message>
        <source>アーカイブを開けません: %1</source>
        <translation>Cannot open the archive: %1</translation>
    </message>
    <message>
        <source>アーカイブを読めません: %1</source>
        <translation>Cannot read the archive: %1</translation>
    </message>
    <message>
        <source>アーカイブにはまだバンドの記録がありません。</source>
        <translation>The archive holds no band's records yet.</translation>
    </message>
    <message>
        <source>バンド%1本</source>
        <translation>%1 bands</translation>
    </message>
    <message>
        <source>%1: 記録のある日 %2日</source>
        <translation>%1: %2 days with records</translation>
    </message>
    <message>
        <source>終了は開始より後にしてください。</source>
        <translation>The end must be after the start.</translation>
    </message>
    <message>
        <source>%1: この範囲には記録がありません。</source>
        <translation>%1: no records in this span.</translation>
    </message>
    <message>
        <source>%1: %2〜%3、%4件（%5）</source>
        <translation>%1: %2 to %3, %4 records (%5)</translation>
    </message>
    <message>
        <source>%1を書き出し中...</source>
        <translation>Writing %1...</translation>
    </message>
    <message>
        <source>%1: %2〜%3を読み込み中...</source>
        <translation>%1: reading %2 to %3...</translation>
    </message>
    <message>
        <source>1秒データ</source>
        <translation>1-second data</translation>
    </message>
    <message>
        <source>1分データ</source>
        <translation>1-minute data</translation>
    </message>
    <message>
        <source>%1に書き出しました。</source>
        <translation>Written to %1.</translation>
    </message>
    <message>
        <source>日報</source>
        <translation>Day Report</translation>
    </message>
    <message>
        <source>%1はWR2のダウンロードのファイルではありません。</source>
        <translation>%1 is not a file of a WR2 download.</translation>
    </message>
    <message>
        <source>アーカイブ%1を作成できません（%2）。</source>
        <translation>Cannot create the archive %1 (%2).</translation>
    </message>
    <message>
        <source>アーカイブの版（%1）はこのプログラムより新しいため使えません。</source>
        <translation>The archive's version (%1) is newer than this program and cannot be used.</translation>
    </message>
    <message>
        <source>アーカイブの接続先%1を解釈できません。</source>
        <translation>Cannot read the archive's address %1.</translation>
    </message>
    <message>
        <source>アーカイブのデータベースドライバーがありません。</source>
        <translation>The archive's database driver is missing.</translation>
    </message>
    <message>
        <source>アーカイブ%1を開けません: %2</source>
        <translation>Cannot open the archive %1: %2</translation>
    </message>
    <message>
        <source>アーカイブ%1を準備できません: %2</source>
        <translation>Cannot prepare the archive %1: %2</translation>
    </message>
    <message>
        <source>アーカイブへの取り込みに失敗しました: %1</source>
        <translation>Import into the archive failed: %1</translation>
    </message>
    <message>
        <source>シリアル番号がありません。</source>
        <translation>There is no serial number.</translation>
    </message>
    <message>
        <source>シリアル番号%1のバンドはアーカイブにありません。</source>
        <translation>The archive holds no band with serial number %1.</translation>
    </message>
    <message>
        <source>グラフにできるのは1秒データと1分データだけです。</source>
        <translation>Only 1-second and 1-minute data can be plotted.</translation>
    </message>
    <message>
        <source>書き込みに失敗しました: %1</source>
        <translation>Writing failed: %1</translation>
    </message>
    <message>
        <source>アーカイブに取り込みました: %1 %2件（新規%3件）</source>
        <translation>Imported into the archive: %1 %2 records (%3 new)</translation>
    </message>
    <message>
        <source>アーカイブへの取り込みに失敗しました。</source>
        <translation>Import into the archive failed.</translation>
    </message>
    <message>
        <source>同じダウンロードの別のファイルを読めないため、取り込みませんでした。</source>
        <translation>Not imported: another file of the same download cannot be read.</translation>
    </message>
    <message>
        <source>バンドが応答しませんでした。</source>
        <translation>The band did not answer.</translation>
    </message>
</context>
</TS>
