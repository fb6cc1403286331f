object Destination: TPoolTemplate
  Left = 0
  Top = 0
  ActiveControl = btnNext
  BorderIcons = [biSystemMenu, biMinimize]
  BorderStyle = bsDialog
  Caption = '$TITLE$ Setup'
  ClientHeight = 360
  ClientWidth = 497
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'Tahoma'
  Font.Style = []
  Position = poScreenCenter
  PixelsPerInch = 96
  TextHeight = 13
  object pnlHeader: TPanel
    Left = 0
    Top = 0
    Width = 497
    Height = 58
    Align = alTop
    BevelOuter = bvNone
    Color = clWhite
    ParentBackground = False
    TabOrder = 0
    object lblTitle: TLabel
      Left = 16
      Top = 11
      Width = 460
      Height = 13
      AutoSize = False
      Caption = 'Destination Folder'
      Font.Charset = DEFAULT_CHARSET
      Font.Color = clWindowText
      Font.Height = -11
      Font.Name = 'Tahoma'
      Font.Style = [fsBold]
      ParentFont = False
      Transparent = True
    end
    object lblSubtitle: TLabel
      Left = 24
      Top = 29
      Width = 452
      Height = 26
      AutoSize = False
      Caption = 'Click Next to install to this folder, or click Browse to install to a different folder.'
      Transparent = True
      WordWrap = True
    end
  end
  object bvlHeader: TBevel
    Left = 0
    Top = 58
    Width = 497
    Height = 2
    Shape = bsTopLine
  end
  object lblTarget: TLabel
    Left = 24
    Top = 76
    Width = 449
    Height = 13
    AutoSize = False
    Caption = 'Install $TITLE$ to:'
  end
  object edtTarget: TEdit
    Left = 24
    Top = 96
    Width = 368
    Height = 21
    Hint = 'TARGETDIR'
    Tag = 2
    TabOrder = 1
  end
  object btnBrowse: TButton
    Left = 398
    Top = 95
    Width = 75
    Height = 23
    Caption = 'B&rowse...'
    Tag = 4
    TabOrder = 2
  end
  object lblRequired: TLabel
    Left = 24
    Top = 140
    Width = 130
    Height = 13
    AutoSize = False
    Caption = 'Space required:'
  end
  object stxRequired: TStaticText
    Left = 160
    Top = 140
    Width = 200
    Height = 17
    AutoSize = False
    Caption = ''
    Tag = 4
  end
  object lblAvailable: TLabel
    Left = 24
    Top = 160
    Width = 130
    Height = 13
    AutoSize = False
    Caption = 'Space available:'
  end
  object stxAvailable: TStaticText
    Left = 160
    Top = 160
    Width = 200
    Height = 17
    AutoSize = False
    Caption = ''
    Tag = 5
  end
  object bvlButtons: TBevel
    Left = 0
    Top = 312
    Width = 497
    Height = 2
    Shape = bsTopLine
  end
  object btnBack: TButton
    Left = 243
    Top = 325
    Width = 75
    Height = 23
    Caption = '< &Back'
    Tag = 2
    TabOrder = 3
  end
  object btnNext: TButton
    Left = 318
    Top = 325
    Width = 75
    Height = 23
    Caption = '&Next >'
    Default = True
    Tag = 1
    TabOrder = 4
  end
  object btnCancel: TButton
    Left = 407
    Top = 325
    Width = 75
    Height = 23
    Caption = 'Cancel'
    Cancel = True
    Tag = 3
    TabOrder = 5
  end
end
