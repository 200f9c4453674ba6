import { useEffect, useState } from 'react';
import { InputNumber, Radio } from 'antd';
import { logFailure, ops } from '../host.js';
import { useLang } from '../i18n/index.js';

export const MIN_SPEED = 512;
export const MAX_SPEED = 10240;
// Sent when the field has been emptied.
export const EMPTY_SPEED = 1024;

// The download speed limit: no limit, or a limit in KB/s. Read from the preference once, when the
// drawer is created (the drawer holds this state, so the read does not wait for its controls);
// afterwards both fields follow the host's answers. The host applies them to a running download
// at once.
export function useSpeedLimit() {
  const [limitOn, setLimitOn] = useState(false);
  const [maxSpeed, setMaxSpeed] = useState(0);

  useEffect(() => {
    ops.GetPreference().then((preference) => {
      if (typeof preference?.enableSpeedLimit === 'boolean') setLimitOn(preference.enableSpeedLimit);
      if (typeof preference?.maxDownloadSpeed === 'number') setMaxSpeed(preference.maxDownloadSpeed);
    }, logFailure('GetPreference'));
  }, []);

  const chooseLimit = (event) => {
    ops.SetEnableSpeedLimit(event.target.value).then(setLimitOn, logFailure('SetEnableSpeedLimit'));
  };

  // The field reports a change only for a value inside the range while the user types, the
  // clamped value when it loses the focus, and null when it has been emptied.
  const changeSpeed = (value) => {
    ops.SetMaxDownloadSpeed(value ?? EMPTY_SPEED).then(setMaxSpeed, logFailure('SetMaxDownloadSpeed'));
  };

  return { limitOn, maxSpeed, chooseLimit, changeSpeed };
}

export default function SpeedLimit({ limit }) {
  const { t } = useLang();
  const { limitOn, maxSpeed, chooseLimit, changeSpeed } = limit;
  return (
    <Radio.Group className="app-speed-limit" value={limitOn} onChange={chooseLimit}>
      <Radio className="app-speed-limit-off" value={false}>
        {t('unlimit')}
      </Radio>
      <Radio className="app-speed-limit-on" value={true}>
        <InputNumber
          className="app-speed-limit-number"
          size="small"
          min={MIN_SPEED}
          max={MAX_SPEED}
          precision={0}
          controls={false}
          disabled={!limitOn}
          value={maxSpeed}
          onChange={changeSpeed}
          suffix="KB/s"
        />
      </Radio>
    </Radio.Group>
  );
}
